#pragma once

#include "http_types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace wexa::server
{

class ChannelHub;
class Router;
class WorkerPool;

struct NetOptions {
    std::string bindAddress;
    std::uint16_t port = 0;
    std::uint16_t wsPort = 0; // 0: none
    std::string uploadDir;    // where upload bodies are streamed before they are stored
    std::uint64_t jsonBodyLimit = 64 * 1024;
    // Connections over these are closed at once (0 per address: no cap).
    int maxConnections = 4096;
    int maxConnectionsPerAddress = 0;
    // A request head must arrive within this once its first byte has (and on a new connection,
    // from the start); an idle keep-alive connection waits idleTimeout for its next request.
    std::chrono::seconds headerTimeout{10};
    std::chrono::seconds idleTimeout{60};
    // Body limit of an upload request, none for ordinary requests; may throw ApiError.
    std::function<std::optional<std::uint64_t>(const HttpRequest &)> uploadLimit;
    // Called on the network thread every tickInterval while the server runs, when set.
    std::function<void()> onTick;
    std::chrono::milliseconds tickInterval{2000};
    // Called once every listener is bound.
    std::function<void()> onListening;
};

// Serves REST and the channel until SIGINT or SIGTERM. Throws when a port cannot be bound.
// The pool's completions run on the network thread; the pool is stopped on return.
void runNetwork(const NetOptions &options, Router &router, ChannelHub &hub, WorkerPool &workers);

} // namespace wexa::server
