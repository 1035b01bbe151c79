// Two wexa-server nodes on one NATS bus beside one node alone, in the same run, on SQLite (one
// shared file) and, when PostgreSQL's programs are installed, on one PostgreSQL database:
//  - 2 clients pipelined (200 unacknowledged), send → ack + push: messages/s and the servers'
//    CPU per message (the nodes' and the bus's together);
//  - push latency at 1,000 messages/s, the sender on one node and the receiver on the other;
//  - a node killed (SIGKILL) while its client's peer keeps writing on the other node: the time
//    until the client, reconnected to the other node after the client's first back-off,
//    holds every message acknowledged to its peer.
// CPU per message counts the nodes and the bus; PostgreSQL's own processes are not counted.
// The whole run (servers, bus and load) is held to two CPUs, like CI (bench_channel.h).
#include "bench_channel.h"
#include "bench_summary.h"
#include "nats_process.h"
#include "postgres_server.h"
#include "ws_timing.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <random>
#include <set>

using namespace wexa::bench;
using wexa::testing::NatsProcess;
using wexa::testing::PostgresServer;
using wexa::testing::ServerProcess;

namespace
{

struct Figures {
    double rate = 0;     // msg/s acked and pushed
    double cpuUs = 0;    // server CPU per message
    double pacedP99 = 0; // ms
};

double cpuOf(const std::vector<qint64> &pids)
{
    double sum = 0;
    for (const auto pid : pids)
        sum += cpuUsOf(pid);
    return sum;
}

// alice writes on `from`, bob reads on `to` (the same node, or another).
Figures pipelineAndPace(const char *label, const ServerProcess &from, const ServerProcess &to,
                        const std::vector<qint64> &pids, std::int64_t total = 20000)
{
    Figures out;
    Api api(from.baseUrl());
    const auto alice = registerAccount(api, "bench-a");
    const auto bob = registerAccount(api, "bench-b");
    const auto direct = directConversation(api, alice, bob);
    BenchClient a(from.wsUrl(), alice.access);
    BenchClient b(to.wsUrl(), bob.access);
    if (!within("connect", 10000, [&] { return a.ready() && b.ready(); }))
        return out;

    std::int64_t received = 0;
    std::vector<std::int64_t> latencies;
    b.onPush = [&](const im::v1::ChatMessage &m) {
        ++received;
        latencies.push_back(latencyOf(m));
    };
    const auto start = Clock::now();
    const double cpuFrom = cpuOf(pids);
    a.pipeline(direct, total, 200);
    within("pipelined", 60000, [&] { return a.acks >= total && received >= total; });
    const double elapsed = seconds(start);
    out.rate = double(std::min(a.acks, received)) / elapsed;
    out.cpuUs = (cpuOf(pids) - cpuFrom) / double(std::max<std::int64_t>(1, received));
    std::printf("%-52s %.0f msg/s, %.1f us CPU per message (%lld acked, %lld pushed)\n", label,
                out.rate, out.cpuUs, static_cast<long long>(a.acks),
                static_cast<long long>(received));

    latencies.clear();
    received = 0;
    a.onAck = nullptr;
    const std::int64_t before = a.sent();
    paced({&a}, {direct}, 10, 3000);
    const std::int64_t count = a.sent() - before;
    within("paced", 10000, [&] { return received >= count; });
    out.pacedP99 = percentileMs(latencies, 0.99);
    printPercentiles("  at 1,000 msg/s, send -> push", latencies);
    return out;
}

// Seconds from the kill until alice, back on the survivor, holds every message bob wrote.
double caughtUpAfterKill(ServerProcess &doomed, const ServerProcess &survivor)
{
    Api api(survivor.baseUrl());
    const auto alice = registerAccount(api, "bench-k-a");
    const auto bob = registerAccount(api, "bench-k-b");
    const auto direct = directConversation(api, alice, bob);
    std::set<std::int64_t> held; // seqs alice has
    auto a = std::make_unique<BenchClient>(doomed.wsUrl(), alice.access);
    BenchClient b(survivor.wsUrl(), bob.access);
    if (!within("kill: connect", 10000, [&] { return a->ready() && b.ready(); }))
        return 0;
    a->onPush = [&](const im::v1::ChatMessage &m) { held.insert(std::int64_t(m.seq())); };
    // bob writes throughout: 200 before the kill, 300 more right after it.
    b.pipeline(direct, 200, 50);
    within("kill: before", 10000, [&] { return b.acks >= 200 && held.size() >= 200; });

    const auto killedAt = Clock::now();
    doomed.kill();
    b.pipeline(direct, 500, 50);
    within("kill: noticed", 10000, [&] { return a->closed; });
    // The client's first back-off, as WsClient draws it.
    std::mt19937 random(std::random_device{}());
    const auto backoff =
        wexa::wsBackoffDelay(1, std::uniform_real_distribution<double>(0, 1)(random));
    wexa::testing::waitUntil([] { return false; }, int(backoff.count()));
    a = std::make_unique<BenchClient>(survivor.wsUrl(), alice.access);
    a->onPush = [&](const im::v1::ChatMessage &m) { held.insert(std::int64_t(m.seq())); };
    if (!within("kill: reconnect", 10000, [&] { return a->ready(); }))
        return 0;
    // Its catch-up from the sync mark, a page of 200 at a time.
    std::int64_t after = held.empty() ? 0 : *held.rbegin();
    while (true) {
        const auto page =
            api.get(QString::fromStdString("/v1/sync?conversation_id=" + direct +
                                           "&after_seq=" + std::to_string(after) + "&limit=200"),
                    alice.access);
        const auto &messages = page.data()["messages"];
        if (page.code() != 0 || messages.empty())
            break;
        for (const auto &m : messages) {
            after = m["seq"].get<std::int64_t>();
            held.insert(after);
        }
    }
    within("kill: caught up", 20000, [&] { return b.acks >= 500 && held.size() >= 500; });
    const double took = seconds(killedAt);
    std::printf("%-52s %.2f s (back-off %lld ms, %zu of 500 held)\n",
                "caught up after its node was killed", took,
                static_cast<long long>(backoff.count()), held.size());
    return took;
}

} // namespace

int main(int argc, char **argv)
{
    holdToTwoCpus(); // before any thread starts, so that every one inherits it
    QCoreApplication app(argc, argv);
    if (NatsProcess::program().isEmpty()) {
        std::fprintf(stderr, "%s\n", NatsProcess::missingText());
        return 1;
    }
    // The frame budget bounds one client, not the servers: off, as in bench_server.
    const QStringList unlimited{"--channel-frame-rate", "0"};
    Figures single;
    {
        ServerProcess alone(unlimited);
        if (!alone.isRunning()) {
            std::fprintf(stderr, "wexa-server did not start:\n%s\n", qPrintable(alone.output()));
            return 1;
        }
        single = pipelineAndPace("1 node (baseline)", alone, alone, {alone.processId()});
    }
    NatsProcess bus;
    ServerProcess first(unlimited + QStringList{"--bus", bus.url()});
    ServerProcess second(unlimited +
                         QStringList{"--data-dir", first.dataDir(), "--bus", bus.url()});
    if (!bus.isRunning() || !first.isRunning() || !second.isRunning()) {
        std::fprintf(stderr, "the cluster did not start:\n%s%s%s\n", qPrintable(bus.output()),
                     qPrintable(first.output()), qPrintable(second.output()));
        return 1;
    }
    const auto cluster =
        pipelineAndPace("2 nodes + NATS, sender and receiver on different nodes", first, second,
                        {first.processId(), second.processId(), bus.processId()});
    summary("cluster: 1 node, msg/s acked+pushed", single.rate, "msg/s");
    summary("cluster: 2 nodes + NATS, msg/s acked+pushed", cluster.rate, "msg/s", single.rate);
    summary("cluster: 1 node, server CPU per message (us)", single.cpuUs, "us");
    summary("cluster: 2 nodes + NATS, CPU per message (us)", cluster.cpuUs, "us", single.cpuUs);
    summary("cluster: push p99 across nodes at 1000 msg/s", cluster.pacedP99, "ms", single.pacedP99,
            "<20");
    const double caughtUp = caughtUpAfterKill(first, second);
    summary("cluster: caught up after its node was killed", caughtUp, "s", {}, "<3");

    QString pgBin;
    for (const char *version : {"17", "16", "15"})
        if (QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/postgres").arg(version)))
            pgBin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
    if (pgBin.isEmpty()) {
        std::printf("!! PostgreSQL is not installed (postgresql-15): no PostgreSQL figures\n");
        return 0;
    }
    PostgresServer postgres(pgBin);
    if (!postgres.isRunning()) {
        std::printf("!! PostgreSQL did not start:\n%s\n", qPrintable(postgres.output()));
        return 1;
    }
    // Fewer messages: every statement waits for its round trip to the database.
    const std::int64_t pgTotal = 5000;
    Figures pgSingle;
    {
        ServerProcess alone(unlimited + QStringList{"--database", postgres.newDatabase()});
        pgSingle =
            pipelineAndPace("1 node + PostgreSQL", alone, alone, {alone.processId()}, pgTotal);
    }
    const auto database = postgres.newDatabase();
    ServerProcess pgFirst(unlimited + QStringList{"--database", database, "--bus", bus.url()});
    ServerProcess pgSecond(unlimited + QStringList{"--data-dir", pgFirst.dataDir(), "--database",
                                                   database, "--bus", bus.url()});
    if (!pgFirst.isRunning() || !pgSecond.isRunning()) {
        std::fprintf(stderr, "the PostgreSQL cluster did not start:\n%s%s\n",
                     qPrintable(pgFirst.output()), qPrintable(pgSecond.output()));
        return 1;
    }
    const auto pgCluster =
        pipelineAndPace("2 nodes + PostgreSQL + NATS, on different nodes", pgFirst, pgSecond,
                        {pgFirst.processId(), pgSecond.processId(), bus.processId()}, pgTotal);
    summary("cluster: 1 node + PostgreSQL, msg/s acked+pushed", pgSingle.rate, "msg/s",
            single.rate);
    summary("cluster: 2 nodes + PostgreSQL + NATS, msg/s", pgCluster.rate, "msg/s", single.rate);
    summary("cluster: 1 node + PostgreSQL, CPU per message (us)", pgSingle.cpuUs, "us",
            single.cpuUs);
    summary("cluster: 2 nodes + PostgreSQL + NATS, CPU/message (us)", pgCluster.cpuUs, "us",
            single.cpuUs);
    summary("cluster: PostgreSQL, push p99 across nodes at 1000 msg/s", pgCluster.pacedP99, "ms",
            pgSingle.pacedP99, "<20");
    const double pgCaughtUp = caughtUpAfterKill(pgFirst, pgSecond);
    summary("cluster: PostgreSQL, caught up after its node was killed", pgCaughtUp, "s", {}, "<3");
    return 0;
}
