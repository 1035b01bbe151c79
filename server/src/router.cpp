/*
 * Finds the route for a request and runs its handler, with every answer in the same JSON envelope.
 * add() and addAsync() store patterns cut into segments; handle() cuts the request path the same
 * way, compares the two, then checks the body type, the token, the role and the guard before the
 * handler runs. Both the checks and the handler run inside answerOf(), so throwing is how either
 * of them refuses a request. Routes are tried in the order they were added, and the first with the
 * right path and method wins.
 */
#include "router.h"

#include "auth_service.h"
#include "errors.h"

#include <SQLiteCpp/Exception.h>

#include <cctype>
#include <iostream>
#include <memory>

namespace wexa::server
{

namespace
{
std::vector<std::string> split(std::string_view path)
{
    std::vector<std::string> out;
    // Skips the leading slash: "/v1/me" gives {"v1", "me"}. A trailing slash adds an empty
    // segment, so "/v1/me/" does not match "/v1/me".
    size_t start = 1;
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        out.emplace_back(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns '+' into a space and "%41" into "A". A '%' without two hex digits after it is copied as it
// is, so "100%" survives.
std::string decode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}
} // namespace

HttpResponse envelope(int code, const std::string &msg, const Json &data)
{
    HttpResponse response;
    response.status = httpStatusFor(code);
    // The same text as dumping {"code", "msg", "data"} in one, without copying a large data
    // tree into it first.
    auto &body = response.body;
    // The replace handler puts a substitute character where text is not valid UTF-8; by default
    // dump() would throw, and here that could happen while an error is being answered.
    body = Json{{"code", code}, {"msg", msg}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Takes off the closing brace, so that the data member can be appended before a new one.
    body.pop_back();
    body += R"(,"data":)";
    body += data.dump(-1, ' ', false, Json::error_handler_t::replace);
    body += '}';
    return response;
}

std::map<std::string, std::string> parseQuery(std::string_view query)
{
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const size_t eq = pair.find('=');
        // Empty pairs, as in "a=1&&b=2", are skipped. A name without '=' gets an empty value, and
        // the last of several equal names wins.
        if (!pair.empty())
            out[decode(pair.substr(0, eq))] =
                eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

void Router::add(std::string method, std::string pattern, Access access, Handler handler)
{
    // Wraps the plain handler as one that replies at once, so handle() has a single kind to call.
    _routes.push_back(
        {std::move(method), split(pattern), access,
         [handler = std::move(handler)](const HttpRequest &request, const AuthUser &user,
                                        Reply reply) { reply(handler(request, user)); }});
}

void Router::addAsync(std::string method, std::string pattern, Access access, AsyncHandler handler)
{
    _routes.push_back({std::move(method), split(pattern), access, std::move(handler)});
}

AuthUser Router::authenticate(const HttpRequest &request) const
{
    return _auth.authenticate(request.bearer);
}

// The catch order matters: the general std::exception handler must come last, or it would take the
// JSON errors as well. An ApiError's message reaches the client; the text of an unexpected
// exception goes to the log only.
HttpResponse answerOf(const std::function<HttpResponse()> &fn, const HttpRequest *context)
{
    try {
        return fn();
    } catch (const ApiError &e) {
        return envelope(e.code, e.what(), nullptr);
    } catch (const Json::exception &e) {
        return envelope(code::badRequest, "invalid request", nullptr);
    } catch (const std::exception &e) {
        std::cerr << "request " << (context ? context->method + " " + context->path : "")
                  << " failed: " << e.what() << std::endl;
        return envelope(code::internal, "internal error", nullptr);
    }
}

namespace
{
// A body is JSON only when it says so; other types are never parsed as JSON.
bool isJsonType(std::string_view type)
{
    // Drops parameters and the blanks before them, so "Application/JSON ; charset=utf-8" passes. A
    // missing type does not.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.remove_suffix(1);
    constexpr std::string_view json = "application/json";
    if (type.size() != json.size())
        return false;
    for (std::size_t i = 0; i < json.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(type[i])) != json[i])
            return false;
    return true;
}
} // namespace

void Router::handle(HttpRequest &request, const Reply &reply) const
{
    const Route *found = nullptr;
    AuthUser user;
    const auto early = answerOf(
        [&]() -> HttpResponse {
            const auto segments = split(request.path);
            bool pathMatched = false;
            for (const auto &route : _routes) {
                if (route.segments.size() != segments.size())
                    continue;
                std::map<std::string, std::string> params;
                bool match = true;
                for (size_t i = 0; i < segments.size() && match; ++i) {
                    const auto &want = route.segments[i];
                    if (!want.empty() && want[0] == ':') {
                        // An empty segment never fills a parameter: "/v1/friends//remark" does not
                        // match ":id".
                        if (segments[i].empty())
                            match = false;
                        else
                            params[want.substr(1)] = decode(segments[i]);
                    } else {
                        match = want == segments[i];
                    }
                }
                if (!match)
                    continue;
                // Noted before the method is compared, which lets a known path with the wrong
                // method answer differently from an unknown path.
                pathMatched = true;
                if (route.method != request.method)
                    continue;
                request.params = std::move(params);
                // Checked before the token. A request with an uploadPath is exempt, as its body is
                // not JSON.
                if ((request.method == "POST" || request.method == "PUT") &&
                    request.uploadPath.empty() && !isJsonType(request.contentType))
                    throw ApiError(code::unsupportedMedia, "the body must be application/json");
                // On public routes the token is not looked at and the handler gets a default
                // AuthUser.
                if (route.access != Access::Public)
                    user = _auth.authenticate(request.bearer);
                if (route.access == Access::Admin && !user.isAdmin())
                    throw ApiError(code::forbiddenAdmin, "administrators only");
                if (route.access != Access::Public && _guard)
                    _guard(request, user);
                // Set last, after every check: if one throws, found stays null and the error in
                // early is the answer.
                found = &route;
                return {};
            }
            if (pathMatched)
                return envelope(code::methodNotAllowed, "method not allowed", nullptr);
            return envelope(code::notFound, "not found", nullptr);
        },
        &request);
    if (!found) {
        reply(early);
        return;
    }
    // A handler that throws answers with the error instead; the reply goes out once only.
    auto replied = std::make_shared<bool>(false);
    Reply once = [replied, reply](HttpResponse response) {
        if (*replied)
            return;
        *replied = true;
        reply(std::move(response));
    };
    // The response returned on success is empty and must not be sent; this tells it from an error.
    // If a handler replied and then threw, once() drops the error.
    bool threw = true;
    const auto failure = answerOf(
        [&]() -> HttpResponse {
            found->handler(request, user, once);
            threw = false;
            return {};
        },
        &request);
    if (threw)
        once(failure);
}

} // namespace wexa::server
