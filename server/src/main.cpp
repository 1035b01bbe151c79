// wexa-server: REST and real-time channel backend for running the client end to end.
#include "biz/biz_modules.h"
#include "config.h"
#include "crypto.h"
#include "demo_seed.h"
#include "net_server.h"
#include "services.h"
#include "users.h"
#include "validate.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

using namespace wexa::server;
namespace fs = std::filesystem;

namespace
{

// The token key: WEXA_JWT_SECRET, else a random key kept in the data directory (mode 0600).
std::string loadSecret(const fs::path &dir)
{
    if (const char *env = std::getenv("WEXA_JWT_SECRET"); env && *env) {
        if (std::string(env).size() < 32)
            throw std::runtime_error("WEXA_JWT_SECRET must hold at least 32 characters");
        return env;
    }
    const auto path = dir / "jwt.secret";
    if (fs::exists(path)) {
        std::ifstream in(path);
        std::string secret;
        std::getline(in, secret);
        if (secret.size() >= 32)
            return secret;
        throw std::runtime_error(path.string() + " is damaged; remove it to make a new key");
    }
    const auto secret = crypto::randomHex(32);
    const auto old = ::umask(077);
    {
        std::ofstream out(path, std::ios::trunc);
        out << secret << "\n";
    }
    ::umask(old);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return secret;
}

// Descriptors the connections may use: the soft limit, raised to the hard one, less a reserve
// for the database, uploads being written and files being sent.
int descriptorBudget()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    constexpr rlim_t reserve = 64;
    const rlim_t usable =
        limit.rlim_cur > 2 * reserve ? limit.rlim_cur - reserve : limit.rlim_cur / 2;
    return static_cast<int>(std::min<rlim_t>(usable, 1000000));
}

// This node among others sharing its data directory: host and port.
std::string nodeName(const Config &config)
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !*host)
        std::snprintf(host, sizeof host, "node");
    std::string name;
    for (const char *c = host; *c; ++c)
        name += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-') ? *c : '_';
    return name + "-" + std::to_string(config.port);
}

int makeAdmin(ServerContext &ctx, const std::string &who)
{
    std::optional<UserRow> user;
    if (isPhone(who))
        user = userByPhone(ctx.db, who);
    else if (isDigits(who) && who.size() <= 15)
        user = userByWexaNo(ctx.db, std::stoll(who));
    if (!user || user->deleted) {
        std::cerr << "no account " << who << "\n";
        return 1;
    }
    auto q = ctx.db.prepare("UPDATE users SET role='admin' WHERE id=?");
    q.bind(1, user->id);
    q.exec();
    std::cout << "Wexa号 " << user->wexaNo << " is now an administrator\n";
    return 0;
}

int setSetting(ServerContext &ctx, const std::string &key, const std::string &value)
{
    static const std::set<std::string> keys = {"modules.disabled", "site.company_name",
                                               "site.icp_app", "site.support_phone"};
    if (!keys.count(key) || !validText(value, 500)) {
        std::cerr << "unknown setting or invalid value; settings: modules.disabled, "
                     "site.company_name, site.icp_app, site.support_phone\n";
        return 2;
    }
    ctx.db.setSetting(key, value);
    return 0;
}

// Switches a business module on or off: "module KEY on|off".
int switchModule(ServerContext &ctx, const std::string &key, const std::string &state)
{
    if (!isBizModule(key) || (state != "on" && state != "off")) {
        std::cerr << "usage: module KEY on|off; keys:";
        for (const auto &m : bizModules())
            std::cerr << " " << m.key;
        std::cerr << "\n";
        return 2;
    }
    setModuleEnabled(ctx.db, key, state == "on");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Config config;
    try {
        config = parseArgs(argc, argv);
    } catch (const std::invalid_argument &e) {
        if (*e.what())
            std::cerr << e.what() << "\n";
        std::cerr << usageText();
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Every message allocates and frees a little at the top of the heap; without a trim
    // threshold glibc hands that memory back and asks for it again (brk and TLB flushes
    // were a tenth of the send path's time).
    ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    ::mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    try {
        crypto::init();
        const fs::path dataDir = config.dataDir;
        // Nodes of a cluster may share the data directory: each clears only its own uploads.
        const fs::path incoming =
            dataDir / "media" /
            (config.busUrl.empty() ? std::string("incoming") : "incoming-" + nodeName(config));
        fs::create_directories(incoming);
        fs::permissions(dataDir, fs::perms::owner_all);

        ServerContext ctx{config,
                          Database::open(config.database.empty()
                                             ? (dataDir / "wexa-server.sqlite").string()
                                             : config.database),
                          Clock(), loadSecret(dataDir), (dataDir / "media").string()};

        const auto &command = config.command;
        if (!command.empty() && command[0] == "make-admin" && command.size() == 2)
            return makeAdmin(ctx, command[1]);
        if (!command.empty() && command[0] == "set" && command.size() == 3)
            return setSetting(ctx, command[1], command[2]);
        if (!command.empty() && command[0] == "module" && command.size() == 3)
            return switchModule(ctx, command[1], command[2]);
        if (!command.empty() && !(command[0] == "serve" && command.size() == 1)) {
            std::cerr << usageText();
            return 2;
        }

        // Interrupted uploads of an earlier run.
        for (const auto &entry : fs::directory_iterator(incoming))
            fs::remove(entry.path());

        Services services(ctx);
        addAllRoutes(services);
        if (config.demo)
            std::cout << demoSignInText(seedDemo(services, dataDir)) << std::flush;

        NetOptions net;
        net.bindAddress = config.bindAddress;
        net.port = config.port;
        net.wsPort = config.wsPort;
        net.maxConnections = std::min(config.maxConnections, descriptorBudget());
        net.maxConnectionsPerAddress = config.maxConnectionsPerAddress;
        net.headerTimeout = std::chrono::seconds(config.headerTimeoutSeconds);
        net.uploadDir = incoming.string();
        net.uploadLimit = [&services](const HttpRequest &r) {
            return services.media.uploadLimit(r);
        };
        net.onListening = [&config] {
            std::cout << "wexa-server listening on http://" << config.bindAddress << ":"
                      << config.port << " (channel at /ws";
            if (config.wsPort)
                std::cout << ", also on port " << config.wsPort;
            std::cout << ")" << (config.dev ? " in development mode" : "") << std::endl;
        };
        // Each node watches the release directory itself and tells its own channels.
        const bool updates = services.updates.enabled();
        if (updates)
            services.updates.changed(); // the manifest present at start is not news
        if (updates || services.hub.clustered()) {
            if (services.hub.clustered())
                net.tickInterval = std::chrono::seconds(1);
            net.onTick = [&services, updates] {
                if (updates)
                    if (const auto push = services.updates.changed())
                        services.hub.broadcast("update.push", push->dump());
                services.hub.tick();
            };
        }
        runNetwork(net, services.router, services.hub, services.workers);
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "wexa-server: " << e.what() << std::endl;
        return 1;
    }
}
