#pragma once

#include "json.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wexa::server
{

// A request as the handlers see it: the transport has already limited and read the body.
struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> params; // named path segments
    std::string bearer;
    std::string remoteAddress; // the client's IP address as text
    std::string contentType;
    std::string durationMs; // X-Duration-Ms, uploads only
    std::string body;
    // Uploads: the body streamed to this file, and its size.
    std::string uploadPath;
    std::uint64_t uploadSize = 0;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    // When set, the file's bytes are the body (media downloads).
    std::string filePath;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The signed-in caller of an endpoint that needs a token.
struct AuthUser {
    std::string userId;
    std::string sessionId;
    std::string deviceId;
    std::int64_t wexaNo = 0;
    std::string role;
    bool isAdmin() const { return role == "admin"; }
};

using Reply = std::function<void(HttpResponse)>;

HttpResponse envelope(int code, const std::string &msg, const Json &data);
inline HttpResponse ok(const Json &data = Json::object())
{
    return envelope(0, "ok", data);
}

} // namespace wexa::server
