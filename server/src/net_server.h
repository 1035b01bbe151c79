#pragma once

#include "http_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace wexa::server
{

class ChannelHub;
class Router;

struct NetOptions {
    std::string bindAddress;
    std::uint16_t port = 0;
    std::uint16_t wsPort = 0; // 0: none
    std::string uploadDir;    // where upload bodies are streamed before they are stored
    std::uint64_t jsonBodyLimit = 64 * 1024;
    // Body limit of an upload request, none for ordinary requests; may throw ApiError.
    std::function<std::optional<std::uint64_t>(const HttpRequest &)> uploadLimit;
    // Called once every listener is bound.
    std::function<void()> onListening;
};

// Serves REST and the channel until SIGINT or SIGTERM. Throws when a port cannot be bound.
void runNetwork(const NetOptions &options, Router &router, ChannelHub &hub);

} // namespace wexa::server
