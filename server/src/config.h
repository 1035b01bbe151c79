#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wexa::server
{

struct Config {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 8080;
    // Extra channel port; 0 means none. The channel is always served at "/ws" on `port` too.
    std::uint16_t wsPort = 0;
    std::string dataDir = "wexa-data";
    bool dev = false;
    std::int64_t accessTtlSeconds = 2 * 3600;
    std::int64_t refreshTtlSeconds = 30 * 24 * 3600;
    // Positional command after the options ("serve" when empty), with its arguments.
    std::vector<std::string> command;
};

// Parses argv; throws std::invalid_argument with a message for the user.
Config parseArgs(int argc, char **argv);
const char *usageText();

} // namespace wexa::server
