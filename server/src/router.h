#pragma once

#include "http_types.h"

#include <functional>
#include <string>
#include <vector>

namespace wexa::server
{

class AuthService;

// Maps method and path patterns ("/v1/friends/:id/remark") to handlers, checks tokens and
// turns every failure into the JSON envelope.
class Router
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest &, const AuthUser &)>;
    // Answers later through the reply, which must be called once on the I/O thread (work that
    // leaves the I/O thread, such as password hashing).
    using AsyncHandler = std::function<void(const HttpRequest &, const AuthUser &, Reply)>;
    enum class Access { Public, User, Admin };
    // Runs after the token of a route that needs one was accepted and before its handler;
    // throws to refuse the request (the business module switches).
    using Guard = std::function<void(const HttpRequest &, const AuthUser &)>;

    explicit Router(AuthService &auth) : _auth(auth) {}

    void add(std::string method, std::string pattern, Access access, Handler handler);
    void addAsync(std::string method, std::string pattern, Access access, AsyncHandler handler);
    void setGuard(Guard guard) { _guard = std::move(guard); }
    // Calls reply once, at once for ordinary handlers.
    void handle(HttpRequest &request, const Reply &reply) const;
    // Checks the bearer token of a request before its body is read (uploads).
    AuthUser authenticate(const HttpRequest &request) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        Access access;
        AsyncHandler handler;
    };
    AuthService &_auth;
    std::vector<Route> _routes;
    Guard _guard;
};

// Runs fn and turns what it throws into the JSON envelope, as every handler's answer is.
HttpResponse answerOf(const std::function<HttpResponse()> &fn,
                      const HttpRequest *context = nullptr);

// Splits "a=1&b=x%20y" into decoded pairs; malformed escapes are kept as typed.
std::map<std::string, std::string> parseQuery(std::string_view query);

} // namespace wexa::server
