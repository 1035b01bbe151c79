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
#include "bench_channel.h"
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
using namespace wexa::bench;

namespace
{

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
