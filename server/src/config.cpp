#include "config.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace wexa::server
{

namespace
{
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

const char *usageText()
{
    return "usage: wexa-server [options] [command]\n"
           "options:\n"
           "  --port N          REST port and same-port channel at /ws (default 8080)\n"
           "  --ws-port N       extra channel port (default 8081 when --port is 8080; 0: none)\n"
           "  --bind ADDR       listen address (default 127.0.0.1)\n"
           "  --data-dir DIR    state directory (default ./wexa-data)\n"
           "  --dev             development mode: SMS codes answered as dev_code, dev clock\n"
           "  --access-ttl S    access token lifetime in seconds (default 7200)\n"
           "  --refresh-ttl S   refresh token lifetime in seconds (default 2592000)\n"
           "commands:\n"
           "  serve                     run the server (default)\n"
           "  make-admin NUMBER|PHONE   give an account the administrator role\n"
           "  set KEY VALUE             change a setting (see server/README.md)\n";
}

Config parseArgs(int argc, char **argv)
{
    Config config;
    bool wsPortGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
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
        } else if (arg == "--dev") {
            config.dev = true;
        } else if (arg == "--access-ttl") {
            config.accessTtlSeconds = number(arg, value(), 60, 7 * 24 * 3600);
        } else if (arg == "--refresh-ttl") {
            config.refreshTtlSeconds = number(arg, value(), 3600, 365LL * 24 * 3600);
        } else if (arg == "--help" || arg == "-h") {
            throw std::invalid_argument("");
        } else if (arg.starts_with("--")) {
            throw std::invalid_argument("unknown option " + std::string(arg));
        } else {
            config.command.emplace_back(arg);
        }
    }
    // The client derives 8081 from 8080; any other port carries the channel itself.
    if (!wsPortGiven && config.port == 8080)
        config.wsPort = 8081;
    if (config.wsPort == config.port)
        config.wsPort = 0;
    return config;
}

} // namespace wexa::server
