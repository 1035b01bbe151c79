/*
 * Turns the command line and two environment variables into a checked Config, or throws
 * std::invalid_argument with the text for the user. parseArgs first reads the words in order, then
 * fills gaps from the environment, then checks values that depend on each other, and last settles
 * the defaults that depend on other options. The later steps need the finished loop, so the order
 * of options on the command line does not matter to them. The two is... helpers judge text alone
 * and look nothing up.
 */
#include "config.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace wexa::server
{

namespace
{
// Parses a whole decimal number within min and max, both included. from_chars skips no spaces and
// accepts no plus sign, and the end check refuses leftovers, so "80x" fails although 80 was read.
// Empty text and numbers too big for 64 bits come back as an error code and end in the same
// exception.
std::int64_t number(std::string_view option, std::string_view text, std::int64_t min,
                    std::int64_t max)
{
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        throw std::invalid_argument(std::string(option) + ": not a number in range");
    return value;
}
} // namespace

// Checks the list one url at a time and fails on the first bad one. An empty item has no "://", so
// a trailing comma or two commas in a row refuse the whole list.
bool isBusUrl(std::string_view urls)
{
    while (true) {
        const auto end = urls.find(',');
        const auto url = urls.substr(0, end);
        const auto scheme = url.find("://");
        if (scheme == std::string_view::npos || scheme + 3 == url.size())
            return false;
        const auto name = url.substr(0, scheme);
        if (name != "nats" && name != "tls")
            return false;
        for (const char c : url)
            if (c <= ' ' || c == 0x7f)
                return false;
        if (end == std::string_view::npos)
            return true;
        urls.remove_prefix(end + 1);
    }
}

// Compares the written form without resolving names: "localhost" gives false, and so does the
// short form "127.1", which has one dot instead of three.
bool isLoopback(std::string_view address)
{
    if (address == "::1" || address == "0:0:0:0:0:0:0:1")
        return true;
    if (!address.starts_with("127."))
        return false;
    int dots = 0;
    // A letter ends the test, so a host name that merely begins with "127." does not pass as an
    // address.
    for (char c : address) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

// The defaults in this text are typed in, not read from Config; a changed default has to be edited
// in both places.
const char *usageText()
{
    return "usage: wexa-server [options] [command]\n"
           "options:\n"
           "  --port N          REST port and same-port channel at /ws (default 8080)\n"
           "  --ws-port N       extra channel port (default 8081 when --port is 8080; 0: none)\n"
           "  --bind ADDR       listen address (default 127.0.0.1)\n"
           "  --data-dir DIR    state directory (default ./wexa-data)\n"
           "  --database URL    keep the data in PostgreSQL (postgresql://USER@HOST/DB) instead\n"
           "                    of SQLite; also from WEXA_DATABASE_URL (for credentials; or\n"
           "                    PGPASSWORD, ~/.pgpass)\n"
           "  --updates-dir DIR  release directory of the update service (manifest.json,\n"
           "                    installers); a new manifest is announced to connected clients\n"
           "  --bus URL         cluster bus, nats://HOST:PORT (several: comma-separated);\n"
           "                    also from WEXA_BUS_URL (for credentials); default: one node\n"
           "  --dev             development mode: SMS codes answered as dev_code, dev clock\n"
           "  --demo            seed demo people and chats on first start; print the sign-in\n"
           "  --access-ttl S    access token lifetime in seconds (default 7200)\n"
           "  --refresh-ttl S   refresh token lifetime in seconds (default 2592000)\n"
           "  --refresh-grace S reuse window of a rotated refresh token (default 60; 0: none)\n"
           "  --signin-rate N   sign-ins, registrations, resets per address per minute (30)\n"
           "  --signin-account-rate N  sign-ins per account per minute (10)\n"
           "  --code-rate N     SMS code requests per address per hour (20)\n"
           "  --max-connections N              open connections in total (4096)\n"
           "  --max-connections-per-address N  open connections per address (64)\n"
           "  --max-channels-per-user N        channel connections per account (16)\n"
           "  --header-timeout S               request head time-out in seconds (10)\n"
           "  --hash-threads N  password hashing threads (2)\n"
           "  (rates and per-address limits default to 0, off, with --dev; 0 turns one off)\n"
           "  --channel-frame-rate N   channel frames per second and connection before\n"
           "                    reading slows down (default 2000; 0: no limit)\n"
           "  --channel-frame-burst N  frames a connection may send at once (default 4000)\n"
           "commands:\n"
           "  serve                     run the server (default)\n"
           "  make-admin NUMBER|PHONE   give an account the administrator role\n"
           "  set KEY VALUE             change a setting (see server/README.md)\n"
           "  module KEY on|off         switch a business module on or off\n";
}

Config parseArgs(int argc, char **argv)
{
    Config config;
    // Tells "--ws-port 0" from no option at all, since wsPort is 0 in both cases and only the
    // second may become 8081.
    bool wsPortGiven = false;
    // The slots follow the order of the limits array further down: sign-ins per address, sign-ins
    // per account, codes per address, connections per address. Both have to change together.
    bool addressLimitsGiven[4] = {false, false, false, false};
    // The cast loses nothing, because number has already held the value between two ints.
    auto limit = [&](std::string_view option, std::string_view text, int min, int max) {
        return static_cast<int>(number(option, text, min, max));
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next word and moves i past it, so the loop does not read an option's value as
        // an option. Called once per option; a second call would swallow another word.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc)
                throw std::invalid_argument(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--port") {
            config.port = static_cast<std::uint16_t>(number(arg, value(), 1, 65535));
        } else if (arg == "--ws-port") {
            config.wsPort = static_cast<std::uint16_t>(number(arg, value(), 0, 65535));
            wsPortGiven = true;
        } else if (arg == "--bind") {
            config.bindAddress = value();
        } else if (arg == "--data-dir") {
            config.dataDir = value();
        } else if (arg == "--database") {
            config.database = value();
        } else if (arg == "--updates-dir") {
            config.updatesDir = value();
        } else if (arg == "--bus") {
            config.busUrl = value();
        } else if (arg == "--dev") {
            config.dev = true;
        } else if (arg == "--demo") {
            config.demo = true;
        } else if (arg == "--access-ttl") {
            config.accessTtlSeconds = number(arg, value(), 60, 7 * 24 * 3600);
        } else if (arg == "--refresh-ttl") {
            config.refreshTtlSeconds = number(arg, value(), 3600, 365LL * 24 * 3600);
        } else if (arg == "--refresh-grace") {
            config.refreshGraceSeconds = number(arg, value(), 0, 3600);
        } else if (arg == "--signin-rate") {
            config.signInPerAddress = limit(arg, value(), 0, 1000000);
            addressLimitsGiven[0] = true;
        } else if (arg == "--signin-account-rate") {
            config.signInPerAccount = limit(arg, value(), 0, 1000000);
            addressLimitsGiven[1] = true;
        } else if (arg == "--code-rate") {
            config.codesPerAddress = limit(arg, value(), 0, 1000000);
            addressLimitsGiven[2] = true;
        } else if (arg == "--max-connections") {
            config.maxConnections = limit(arg, value(), 1, 1000000);
        } else if (arg == "--max-connections-per-address") {
            config.maxConnectionsPerAddress = limit(arg, value(), 0, 1000000);
            addressLimitsGiven[3] = true;
        } else if (arg == "--max-channels-per-user") {
            config.maxChannelsPerUser = limit(arg, value(), 1, 100000);
        } else if (arg == "--header-timeout") {
            config.headerTimeoutSeconds = limit(arg, value(), 1, 3600);
        } else if (arg == "--hash-threads") {
            config.hashThreads = limit(arg, value(), 1, 64);
        } else if (arg == "--channel-frame-rate") {
            config.channelFrameRate = number(arg, value(), 0, 100'000'000);
        } else if (arg == "--channel-frame-burst") {
            config.channelFrameBurst = number(arg, value(), 1, 100'000'000);
        } else if (arg == "--help" || arg == "-h") {
            // The empty message sets a request for help apart from a mistake, whose exceptions
            // carry a text.
            throw std::invalid_argument("");
        } else if (arg.starts_with("--")) {
            // Applies after the command word too, as the loop does not stop there. A single dash
            // passes: "set KEY -5" arrives in command as three words.
            throw std::invalid_argument("unknown option " + std::string(arg));
        } else {
            config.command.emplace_back(arg);
        }
    }
    // The environment counts only when the option left the value empty, so the command line wins.
    // It is read before the checks below, which therefore cover both sources.
    if (config.busUrl.empty())
        if (const char *env = std::getenv("WEXA_BUS_URL"))
            config.busUrl = env;
    if (config.database.empty())
        if (const char *env = std::getenv("WEXA_DATABASE_URL"))
            config.database = env;
    if (!config.database.empty() && !config.database.starts_with("postgresql://") &&
        !config.database.starts_with("postgres://"))
        throw std::invalid_argument("--database takes a postgresql:// URL");
    if (!config.busUrl.empty() && !isBusUrl(config.busUrl))
        throw std::invalid_argument("--bus: nats://HOST:PORT or tls://HOST:PORT, comma-separated");
    // Tested after the loop, so "--dev --bind ADDR" and "--bind ADDR --dev" are judged alike.
    if (config.dev && !isLoopback(config.bindAddress))
        throw std::invalid_argument(
            "--dev answers SMS codes and moves the clock for anyone; bind it to a loopback "
            "address (127.0.0.1 or ::1)");
    // Turns off the limits that were not given: "--dev --signin-rate 5" keeps 5 sign-ins per
    // address and sets the other three to 0.
    if (config.dev) {
        int *limits[4] = {&config.signInPerAddress, &config.signInPerAccount,
                          &config.codesPerAddress, &config.maxConnectionsPerAddress};
        for (int i = 0; i < 4; ++i)
            if (!addressLimitsGiven[i])
                *limits[i] = 0;
    }
    // The client derives 8081 from 8080; any other port carries the channel itself.
    if (!wsPortGiven && config.port == 8080)
        config.wsPort = 8081;
    // The same number twice means one listener, which already carries the channel: "--port 9000
    // --ws-port 9000" ends with wsPort 0.
    if (config.wsPort == config.port)
        config.wsPort = 0;
    return config;
}

} // namespace wexa::server
