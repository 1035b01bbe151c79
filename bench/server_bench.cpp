// Channel benchmark of wexa-server on loopback:
//  - a bare Beast WebSocket echo of the same frames (bench_server_echo_child): the baseline
//    of the server's CPU per frame;
//  - 2 clients, msg.send pipelined (200 unacknowledged) → msg.ack and msg.push, beside the
//    typing relay (one frame in, one out, no write) as the baseline of the same run;
//  - a fast sender at the default frame budget: slowed down, never disconnected;
//  - push latency at 1,000 messages/s (2 clients, then 200 connections in 20 groups) and the
//    200-client throughput at saturation;
//  - /v1/ping latency while 20 sign-ins hash their passwords, beside an idle baseline.
// Every phase has a time bound and reports what it reached when the bound hits. Results end
// as SUMMARY lines (bench_summary.h). The whole run (servers and load) is held to two CPUs,
// like CI: the two idlest this process may use, or WEXA_BENCH_CPUS ("3,4").
#include "bench_summary.h"
#include "server_test_support.h"

#include "im/v1/auth.pb.h"
#include "im/v1/message.pb.h"
#include "run_task.h"

#include "free_port.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace wexa::servertest;
using wexa::bench::summary;
using Clock = std::chrono::steady_clock;

namespace
{

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// CPU time (user + system) a process used so far, in microseconds. Per message it moves far
// less with the machine's load than throughput does.
double cpuUsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command name (which may hold spaces): state is field 3, utime 14.
    const auto fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1e6 / double(sysconf(_SC_CLK_TCK));
}

double serverCpuUs(const wexa::testing::ServerProcess &server)
{
    return cpuUsOf(server.processId());
}

// Idle time per CPU (from /proc/stat), in clock ticks; empty where unknown.
std::vector<double> idleTicks()
{
    std::vector<double> idle;
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return idle;
    for (const auto &line : stat.readAll().split('\n')) {
        const auto fields = line.simplified().split(' ');
        if (fields.size() < 6 || !fields[0].startsWith("cpu") || fields[0] == "cpu")
            continue;
        const int cpu = fields[0].mid(3).toInt();
        if (cpu >= int(idle.size()))
            idle.resize(std::size_t(cpu) + 1, -1);
        idle[std::size_t(cpu)] = fields[4].toDouble() + fields[5].toDouble();
    }
    return idle;
}

// Holds this process, and what it starts from now on, to two CPUs: WEXA_BENCH_CPUS, else the
// two idlest of those it may use (the machine may be shared); says which.
void holdToTwoCpus()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    std::vector<int> cpus;
    if (const char *chosen = std::getenv("WEXA_BENCH_CPUS")) {
        for (const auto &part : QByteArray(chosen).split(','))
            cpus.push_back(part.trimmed().toInt());
    } else {
        const auto before = idleTicks();
        usleep(500 * 1000);
        const auto after = idleTicks();
        const auto at = [](const std::vector<double> &ticks, int cpu) {
            return std::size_t(cpu) < ticks.size() ? ticks[std::size_t(cpu)] : 0.0;
        };
        std::vector<std::pair<double, int>> idlest;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                idlest.emplace_back(at(after, cpu) - at(before, cpu), cpu);
        std::sort(idlest.begin(), idlest.end(), std::greater<>());
        for (std::size_t i = 0; i < idlest.size() && i < 2; ++i)
            cpus.push_back(idlest[i].second);
        std::sort(cpus.begin(), cpus.end());
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        std::printf("!! cannot hold the run to CPUs %s\n",
                    QByteArray::number(cpus.empty() ? -1 : cpus.front()).constData());
        return;
    }
    std::printf("%-48s", "CPUs of the whole run (servers and load)");
    for (const int cpu : cpus)
        std::printf(" %d", cpu);
    std::printf(" of %ld online\n", sysconf(_SC_NPROCESSORS_ONLN));
}

// Runs the event loop until done() or the bound; says so when the bound hits.
bool within(const char *phase, int boundMs, const std::function<bool()> &done)
{
    const bool ok = wexa::testing::waitUntil(done, boundMs);
    if (!ok)
        std::printf("!! %s: bound of %d s reached\n", phase, boundMs / 1000);
    return ok;
}

// A lean channel client: no inbox, callbacks per acknowledgement and pushed message.
class BenchClient
{
public:
    BenchClient(const QString &url, const std::string &token)
    {
        QObject::connect(&_ws, &QWebSocket::binaryMessageReceived, &_ws,
                         [this](const QByteArray &bytes) {
                             Envelope e;
                             if (!e.ParseFromArray(bytes.constData(), int(bytes.size())))
                                 return;
                             const auto &type = e.type();
                             if (type == "msg.ack") {
                                 ++acks;
                                 if (onAck)
                                     onAck();
                             } else if (type == "msg.push") {
                                 if (onPush)
                                     onPush(payloadOf<im::v1::MsgPush>(e).msg());
                             } else if (type == "typing") {
                                 ++typings;
                             } else if (type == "auth.resp" || type == "auth.req") {
                                 _ready = true; // auth.req: the echo sent it back
                             } else if (type == "error") {
                                 ++errors;
                             }
                         });
        QObject::connect(&_ws, &QWebSocket::connected, &_ws, [this, token] {
            im::v1::AuthRequest auth;
            auth.set_accesstoken(token);
            send("auth.req", auth.SerializeAsString());
        });
        QObject::connect(&_ws, &QWebSocket::disconnected, &_ws, [this] { closed = true; });
        QWebSocketHandshakeOptions options;
        options.setSubprotocols({QStringLiteral("im.v1")});
        _ws.open(QNetworkRequest(QUrl(url)), options);
    }
    bool ready() const { return _ready; }
    void sendText(const std::string &conversation, const std::string &text)
    {
        im::v1::MsgSend msg;
        msg.mutable_msg()->set_conversationid(conversation);
        msg.mutable_msg()->set_clientmsgid("b" + std::to_string(++_sent) + "-" +
                                           std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        msg.mutable_msg()->set_type(1);
        msg.mutable_msg()->set_content(Json{{"text", text}, {"t", nowNs()}}.dump());
        send("msg.send", msg.SerializeAsString());
    }
    void sendTyping(const std::string &conversation)
    {
        im::v1::Typing typing;
        typing.set_conversationid(conversation);
        send("typing", typing.SerializeAsString());
    }
    // Keeps sending until `total` are sent, at most `window` unacknowledged.
    void pipeline(const std::string &conversation, std::int64_t total, int window)
    {
        onAck = [this, conversation, total, window] {
            while (_sent < total && _sent - acks < window)
                sendText(conversation, "hello");
        };
        onAck();
    }
    std::function<void()> onAck;
    std::function<void(const im::v1::ChatMessage &)> onPush;
    std::int64_t acks = 0;
    std::int64_t typings = 0;
    std::int64_t errors = 0;
    bool closed = false;
    std::int64_t sent() const { return _sent; }

private:
    void send(const std::string &type, const std::string &payload)
    {
        Envelope e;
        e.set_ver(1);
        e.set_type(type);
        e.set_requestid("r" + std::to_string(++_requests));
        e.set_payload(payload);
        _ws.sendBinaryMessage(QByteArray::fromStdString(e.SerializeAsString()));
    }
    QWebSocket _ws;
    bool _ready = false;
    std::int64_t _sent = 0;
    std::int64_t _requests = 0;
};

std::int64_t latencyOf(const im::v1::ChatMessage &m)
{
    return nowNs() - Json::parse(m.content())["t"].get<std::int64_t>();
}

double percentileMs(std::vector<std::int64_t> ns, double p)
{
    if (ns.empty())
        return 0;
    std::sort(ns.begin(), ns.end());
    return double(ns[std::min(ns.size() - 1, size_t(p * double(ns.size())))]) / 1e6;
}

void printPercentiles(const char *label, const std::vector<std::int64_t> &ns)
{
    std::printf("%-48s p50 %.2f ms  p99 %.2f ms  max %.2f ms  (n=%zu)\n", label,
                percentileMs(ns, 0.5), percentileMs(ns, 0.99), percentileMs(ns, 1.0), ns.size());
}

// Sends `count` messages per 10 ms tick for `ms`, round robin over the senders.
void paced(const std::vector<BenchClient *> &senders, const std::vector<std::string> &conversations,
           int perTick, int ms)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    size_t next = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (int i = 0; i < perTick; ++i, ++next)
            senders[next % senders.size()]->sendText(conversations[next % senders.size()], "paced");
    });
    const auto start = Clock::now();
    timer.start(10);
    wexa::testing::waitUntil([&] { return seconds(start) * 1000 >= ms; }, ms + 1000);
    timer.stop();
}

struct Pair {
    Account alice, bob;
    std::string direct;
};

Pair makePair(Api &api)
{
    Pair p{registerAccount(api, "bench-a"), registerAccount(api, "bench-b"), {}};
    p.direct = directConversation(api, p.alice, p.bob);
    return p;
}

// The same typing frames through a bare Beast WebSocket echo: its CPU per frame (one frame in,
// one out) is what any server on this transport pays at least. 0 when it cannot run.
double echoBaseline()
{
    QProcess echo;
    echo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto port = wexa::testing::freePort();
    echo.start(QCoreApplication::applicationDirPath() + "/bench_server_echo_child",
               {QString::number(port)});
    if (!echo.waitForStarted(10000) || !echo.waitForReadyRead(10000)) {
        std::printf("!! echo baseline: bench_server_echo_child did not start\n");
        return 0;
    }
    double cpuPerFrame = 0;
    {
        BenchClient a(QStringLiteral("ws://127.0.0.1:%1/").arg(port), "echo");
        if (within("echo: connect", 10000, [&] { return a.ready(); })) {
            const std::int64_t frames = 20000;
            const auto start = Clock::now();
            const double cpuFrom = cpuUsOf(echo.processId());
            for (std::int64_t i = 0; i < frames; ++i)
                a.sendTyping("c-echo");
            within("echo", 30000, [&] { return a.typings >= frames; });
            const double rate = double(a.typings) / seconds(start);
            cpuPerFrame = (cpuUsOf(echo.processId()) - cpuFrom) /
                          double(std::max<std::int64_t>(1, a.typings));
            std::printf("%-48s %.0f frames/s, %.1f us CPU per frame (%lld of %lld)\n",
                        "Beast WebSocket echo (baseline)", rate, cpuPerFrame,
                        static_cast<long long>(a.typings), static_cast<long long>(frames));
        }
    }
    echo.kill();
    echo.waitForFinished(5000);
    return cpuPerFrame;
}

void twoClients(const wexa::testing::ServerProcess &server, Api &api, double echoCpu)
{
    const auto pair = makePair(api);
    BenchClient a(server.wsUrl(), pair.alice.access);
    BenchClient b(server.wsUrl(), pair.bob.access);
    if (!within("2 clients: connect", 10000, [&] { return a.ready() && b.ready(); }))
        return;

    // Baseline: typing frames relayed from a to b.
    const std::int64_t typings = 20000;
    auto start = Clock::now();
    double cpuFrom = serverCpuUs(server);
    for (std::int64_t i = 0; i < typings; ++i)
        a.sendTyping(pair.direct);
    within("typing relay", 30000, [&] { return b.typings >= typings; });
    const double relayRate = double(b.typings) / seconds(start);
    const double relayCpu =
        (serverCpuUs(server) - cpuFrom) / double(std::max<std::int64_t>(1, b.typings));
    std::printf("%-48s %.0f frames/s (%lld of %lld)\n", "2 clients, typing relay (baseline)",
                relayRate, static_cast<long long>(b.typings), static_cast<long long>(typings));
    summary("server: CPU per relayed typing frame (us)", relayCpu, "us", echoCpu);
    if (echoCpu > 0)
        summary("server: relay CPU per frame / the echo's", relayCpu / echoCpu, "x", {}, "<=2");

    const std::int64_t total = 20000;
    std::int64_t received = 0;
    std::vector<std::int64_t> latencies;
    b.onPush = [&](const im::v1::ChatMessage &m) {
        ++received;
        latencies.push_back(latencyOf(m));
    };
    start = Clock::now();
    cpuFrom = serverCpuUs(server);
    a.pipeline(pair.direct, total, 200);
    within("2 clients pipelined", 40000, [&] { return a.acks >= total && received >= total; });
    const double elapsed = seconds(start);
    const double sendCpu =
        (serverCpuUs(server) - cpuFrom) / double(std::max<std::int64_t>(1, received));
    const double rate = double(std::min(a.acks, received)) / elapsed;
    std::printf("%-48s %.0f msg/s (%lld acked, %lld pushed of %lld in %.2f s%s)\n",
                "2 clients pipelined, send -> ack + push", rate, static_cast<long long>(a.acks),
                static_cast<long long>(received), static_cast<long long>(total), elapsed,
                a.closed || b.closed ? ", DISCONNECTED" : "");
    printPercentiles("2 clients, latency under full load", latencies);
    summary("server: 2 clients pipelined, msg/s acked+pushed", rate, "msg/s", relayRate, ">=30000");
    std::printf("%-48s %.1f us per message (typing relay: %.1f us per frame)\n",
                "server CPU, pipelined sends", sendCpu, relayCpu);
    summary("server: CPU per pipelined message (us)", sendCpu, "us", echoCpu, "<=25");

    // Paced at 1,000 messages per second: 10 every 10 ms for 3 seconds.
    latencies.clear();
    received = 0;
    a.onAck = nullptr;
    std::vector<BenchClient *> senders{&a};
    std::vector<std::string> conversations{pair.direct};
    const std::int64_t before = a.sent();
    paced(senders, conversations, 10, 3000);
    const std::int64_t pacedCount = a.sent() - before;
    within("2 clients paced", 10000, [&] { return received >= pacedCount; });
    printPercentiles("2 clients at 1,000 msg/s, send -> push", latencies);
    summary("server: 2 clients at 1000 msg/s, push p99", percentileMs(latencies, 0.99), "ms", {},
            "<20");
}

// At the default frame budget a sender faster than the budget is slowed down, not closed.
void defaultBudget(const wexa::testing::ServerProcess &server, Api &api)
{
    const auto pair = makePair(api);
    BenchClient a(server.wsUrl(), pair.alice.access);
    BenchClient b(server.wsUrl(), pair.bob.access);
    if (!within("default budget: connect", 10000, [&] { return a.ready() && b.ready(); }))
        return;
    const std::int64_t total = 6000; // the burst of 4,000 and one second at 2,000/s
    const auto start = Clock::now();
    a.pipeline(pair.direct, total, 200);
    within("default budget", 20000, [&] { return a.acks >= total || a.closed; });
    const double elapsed = seconds(start);
    std::printf("%-48s %lld of %lld acked in %.2f s (%.0f msg/s)%s\n",
                "fast sender at the default budget of 2,000/s", static_cast<long long>(a.acks),
                static_cast<long long>(total), elapsed, double(a.acks) / elapsed,
                a.closed ? ", DISCONNECTED" : ", never disconnected");
    summary("server: fast sender at default budget, acked", double(a.acks), "msgs", {}, ">=6000");
}

constexpr int groupCount = 20;
constexpr int groupSize = 10;    // connections per group
constexpr int usersPerGroup = 2; // each with groupSize / usersPerGroup devices online
constexpr int signIns = 20;

// Every Argon2id hash costs tens of milliseconds (much more on a loaded machine): 200 accounts
// would take minutes to register. Groups of 2 accounts with 5 devices each give the same
// fan-out (a push goes to every connection of every member but the sending one).
std::vector<Account> registerAccounts(Api &api, int count)
{
    std::vector<Account> accounts;
    const auto start = Clock::now();
    while (int(accounts.size()) < count) {
        accounts.push_back(registerAccount(api, "bench-" + std::to_string(accounts.size())));
        if (seconds(start) > 60) {
            std::printf("!! registering: bound of 60 s reached (%zu of %d accounts)\n",
                        accounts.size(), count);
            break;
        }
    }
    std::printf("%-48s %zu in %.2f s\n", "registering accounts", accounts.size(), seconds(start));
    return accounts;
}

void groups(const wexa::testing::ServerProcess &server, Api &api,
            const std::vector<Account> &accounts)
{
    if (int(accounts.size()) < groupCount * usersPerGroup)
        return;
    std::vector<std::string> groupIds;
    for (int g = 0; g < groupCount; ++g) {
        Json members = Json::array();
        for (int m = 1; m < usersPerGroup; ++m)
            members.push_back(accounts[g * usersPerGroup + m].id);
        const auto answer =
            api.post("/v1/conversations",
                     Json{{"type", "group"}, {"name", "bench"}, {"member_ids", members}},
                     accounts[g * usersPerGroup].access);
        groupIds.push_back(answer.data()["id"].get<std::string>());
    }
    std::vector<std::unique_ptr<BenchClient>> clients;
    std::int64_t delivered = 0;
    std::vector<std::int64_t> latencies;
    bool sampleAll = false;
    for (int i = 0; i < groupCount * groupSize; ++i) {
        const int group = i / groupSize;
        const auto &account = accounts[group * usersPerGroup + (i % groupSize) % usersPerGroup];
        clients.push_back(std::make_unique<BenchClient>(server.wsUrl(), account.access));
        clients.back()->onPush = [&](const im::v1::ChatMessage &m) {
            ++delivered;
            if (sampleAll || delivered % 16 == 0)
                latencies.push_back(latencyOf(m));
        };
    }
    if (!within("200 clients: connect", 30000, [&] {
            return std::all_of(clients.begin(), clients.end(), [](auto &c) { return c->ready(); });
        }))
        return;
    std::vector<BenchClient *> senders;
    std::vector<std::string> conversations;
    for (size_t i = 0; i < clients.size(); ++i) {
        senders.push_back(clients[i].get());
        conversations.push_back(groupIds[i / groupSize]);
    }

    // Paced: 1,000 messages per second in all, from every client in turn, for 3 seconds.
    sampleAll = true;
    paced(senders, conversations, 10, 3000);
    std::int64_t sent = 0;
    for (auto *c : senders)
        sent += c->sent();
    within("200 clients paced", 10000, [&] { return delivered >= sent * (groupSize - 1); });
    printPercentiles("200 connections at 1,000 msg/s, send -> push", latencies);
    summary("server: 200 clients at 1000 msg/s, push p99", percentileMs(latencies, 0.99), "ms", {},
            "<10");

    // Saturation: every client keeps 10 unacknowledged until it has sent 50 more.
    sampleAll = false;
    latencies.clear();
    const std::int64_t startDelivered = delivered;
    const int perClient = 50;
    const std::int64_t messages = std::int64_t(clients.size()) * perClient;
    const std::int64_t expected = messages * (groupSize - 1);
    const auto start = Clock::now();
    const double cpuFrom = serverCpuUs(server);
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i]->pipeline(conversations[i], clients[i]->sent() + perClient, 10);
    within("200 clients at saturation", 60000,
           [&] { return delivered - startDelivered >= expected; });
    const double elapsed = seconds(start);
    const double pushes = double(delivered - startDelivered);
    const double pushCpu = (serverCpuUs(server) - cpuFrom) / std::max(1.0, pushes);
    std::printf("%-48s %.0f msg/s, %.0f pushes/s (%.0f of %lld pushes in %.2f s)\n",
                "200 connections in 20 groups of 10, saturated", pushes / (groupSize - 1) / elapsed,
                pushes / elapsed, pushes, static_cast<long long>(expected), elapsed);
    printPercentiles("200 clients, latency under full load", latencies);
    summary("server: 200 clients saturated, pushes/s", pushes / elapsed, "pushes/s", {},
            ">=150000");
    std::printf("%-48s %.1f us per push\n", "server CPU, 200 clients saturated", pushCpu);
    summary("server: CPU per push, 200 clients saturated (us)", pushCpu, "us", {}, "<=4");
}

// GET /v1/ping one after another for `ms`, or until stop(); latencies in ns.
std::vector<std::int64_t> pings(QNetworkAccessManager &net, const QString &base, int ms,
                                const std::function<bool()> &stop = {})
{
    std::vector<std::int64_t> out;
    const auto start = Clock::now();
    bool busy = false;
    std::function<void()> next = [&] {
        if (seconds(start) * 1000 >= ms || (stop && stop()))
            return;
        busy = true;
        const auto sentAt = nowNs();
        auto *reply = net.get(QNetworkRequest(QUrl(base + "/v1/ping")));
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, sentAt] {
            out.push_back(nowNs() - sentAt);
            reply->deleteLater();
            busy = false;
            next();
        });
    };
    next();
    wexa::testing::waitUntil(
        [&] { return !busy && (seconds(start) * 1000 >= ms || (stop && stop())); }, ms + 30000);
    return out;
}

void signInLatency(const wexa::testing::ServerProcess &server, const std::vector<Account> &accounts)
{
    if (int(accounts.size()) < signIns)
        return;
    // Pings on a manager of their own: one manager queues requests beyond 6 per host, so
    // pings would wait behind the sign-ins in the client instead of in the server.
    QNetworkAccessManager net;
    QNetworkAccessManager pingNet;
    const auto idle = pings(pingNet, server.baseUrl(), 1000);
    printPercentiles("/v1/ping, idle (baseline)", idle);

    int answered = 0;
    int failed = 0;
    const auto start = Clock::now();
    for (int i = 0; i < signIns; ++i) {
        QNetworkRequest request(QUrl(server.baseUrl() + "/v1/auth/login"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const Json body{{"account", accounts[i].phone},
                        {"password", accounts[i].password},
                        {"device", device("bench-signin-2")}};
        auto *reply = net.post(request, QByteArray::fromStdString(body.dump()));
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            const auto answer = Json::parse(reply->readAll().toStdString(), nullptr, false);
            if (!answer.is_object() || answer.value("code", -1) != 0)
                ++failed;
            ++answered;
            reply->deleteLater();
        });
    }
    const auto busy = pings(pingNet, server.baseUrl(), 30000, [&] { return answered >= signIns; });
    std::printf("%-48s %d answered (%d refused) in %.2f s\n", "20 sign-ins", answered, failed,
                seconds(start));
    if (answered < signIns)
        std::printf("!! sign-ins: bound of 30 s reached\n");
    printPercentiles("/v1/ping during 20 sign-ins", busy);
    summary("server: /v1/ping p99 during 20 sign-ins", percentileMs(busy, 0.99), "ms",
            percentileMs(idle, 0.99), "<5");
}

} // namespace

int main(int argc, char **argv)
{
    holdToTwoCpus(); // before any thread starts, so that every one inherits it
    QCoreApplication app(argc, argv);
    // Throughput is measured with the per-connection frame budget off: it bounds one client,
    // not the server. defaultBudget() checks the budget itself.
    wexa::testing::ServerProcess server({"--channel-frame-rate", "0"});
    if (!server.isRunning()) {
        std::fprintf(stderr, "wexa-server did not start:\n%s\n", qPrintable(server.output()));
        return 1;
    }
    Api api(server.baseUrl());
    const double echoCpu = echoBaseline();
    twoClients(server, api, echoCpu);
    {
        wexa::testing::ServerProcess limited;
        Api limitedApi(limited.baseUrl());
        if (limited.isRunning())
            defaultBudget(limited, limitedApi);
    }
    const auto accounts = registerAccounts(api, std::max(signIns, groupCount * usersPerGroup));
    signInLatency(server, accounts);
    groups(server, api, accounts);
    return 0;
}
