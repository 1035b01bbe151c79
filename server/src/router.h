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
    enum class Access { Public, User, Admin };

    explicit Router(AuthService &auth) : _auth(auth) {}

    void add(std::string method, std::string pattern, Access access, Handler handler);
    HttpResponse handle(HttpRequest &request) const;
    // Checks the bearer token of a request before its body is read (uploads).
    AuthUser authenticate(const HttpRequest &request) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        Access access;
        Handler handler;
    };
    AuthService &_auth;
    std::vector<Route> _routes;
};

// Splits "a=1&b=x%20y" into decoded pairs; malformed escapes are kept as typed.
std::map<std::string, std::string> parseQuery(std::string_view query);

} // namespace wexa::server
