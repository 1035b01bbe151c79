#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexa::server
{

struct Config {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 8080;
    // Extra channel port; 0 means none. The channel is always served at "/ws" on `port` too.
    std::uint16_t wsPort = 0;
    std::string dataDir = "wexa-data";
    // "postgresql://…" to keep the data in PostgreSQL; empty: the SQLite file in dataDir.
    std::string database;
    bool dev = false;
    // Seed the demo world on first start and print its sign-in.
    bool demo = false;
    std::int64_t accessTtlSeconds = 2 * 3600;
    std::int64_t refreshTtlSeconds = 30 * 24 * 3600;
    // A rotated refresh token still answers with its successor for this long, while the
    // successor is unused (a client killed before it stored the new token keeps its session).
    std::int64_t refreshGraceSeconds = 60;

    // Abuse limits; 0 turns one off. The per-address ones default to off in development mode,
    // where the only client is this machine (tests sign in hundreds of times a minute); given
    // explicitly, they apply there too.
    int signInPerAddress = 30; // sign-ins, registrations, resets per address per minute
    int signInPerAccount = 10; // sign-ins and password changes per account per minute
    int codesPerAddress = 20;  // SMS code requests per address per hour
    int maxConnections = 4096; // open connections in total, kept below the fd limit
    int maxConnectionsPerAddress = 64;
    int maxChannelsPerUser = 16;   // open channel connections per account
    int headerTimeoutSeconds = 10; // time for a request head to arrive
    int hashThreads = 2;           // password hashing workers
    // Frames a channel connection may send per second, after a burst; a faster sender is
    // read more slowly (never closed). 0 turns the limit off.
    std::int64_t channelFrameRate = 2000;
    std::int64_t channelFrameBurst = 4000;
    // The bus of a cluster ("nats://host:4222", several comma-separated); empty: one node.
    std::string busUrl;
    // Release directory of the update service ("manifest.json" and installers); empty: none.
    std::string updatesDir;
    // Positional command after the options ("serve" when empty), with its arguments.
    std::vector<std::string> command;
};

// Parses argv; throws std::invalid_argument with a message for the user.
Config parseArgs(int argc, char **argv);
const char *usageText();
// nats:// or tls:// urls, comma-separated.
bool isBusUrl(std::string_view urls);
// 127.0.0.0/8 or ::1, as written in --bind.
bool isLoopback(std::string_view address);

} // namespace wexa::server
