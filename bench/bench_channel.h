/*
 * Loads a message channel over WebSocket and measures the outcome within one event loop. A client
 * authenticates as soon as it connects, then sends either as fast as acknowledgements allow
 * (pipeline) or at a fixed rate (paced). Each text carries its send time, which latencyOf
 * subtracts on arrival, and printPercentiles sums up the collected figures. Sockets and timers
 * progress only while the event loop runs, so waits go through within or waitUntil. The CPU mask
 * has to be set before the servers start, since they inherit it.
 */
#pragma once

// What the channel benchmarks share: a lean channel client, CPU time of a process, holding the
// run to two CPUs, and latency percentiles.
#include "server_test_support.h"

#include "im/v1/auth.pb.h"
#include "im/v1/message.pb.h"
#include "run_task.h"

#include <QFile>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace wexa::bench
{

using namespace wexa::servertest;
using Clock = std::chrono::steady_clock;

// Monotonic time, so clock adjustments cannot distort a latency. Only differences mean something,
// and only between readings taken on the same machine.
inline std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

inline double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// CPU time (user + system) a process used so far, in microseconds. Per message it moves far
// less with the machine's load than throughput does.
inline double cpuUsOf(qint64 pid)
{
    // The result is a running total, so a caller reads it before and after the load and subtracts.
    // 0 also stands for a process whose stat file could not be read.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command name (which may hold spaces): state is field 3, utime 14.
    const auto fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Index 0 is field 3, so utime (14) is index 11 and stime (15) is index 12; 13 entries are the
    // least that hold both.
    if (fields.size() < 13)
        return 0;
    // At 100 ticks per second, 200 user and 50 system ticks give 250 * 1e6 / 100 = 2,500,000
    // microseconds.
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1e6 / double(sysconf(_SC_CLK_TCK));
}

inline double serverCpuUs(const wexa::testing::ServerProcess &server)
{
    return cpuUsOf(server.processId());
}

// Idle time per CPU (from /proc/stat), in clock ticks; empty where unknown.
inline std::vector<double> idleTicks()
{
    std::vector<double> idle;
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return idle;
    for (const auto &line : stat.readAll().split('\n')) {
        const auto fields = line.simplified().split(' ');
        // Keeps the per-CPU lines such as "cpu3" and skips the "cpu" line, which is the total over
        // all CPUs.
        if (fields.size() < 6 || !fields[0].startsWith("cpu") || fields[0] == "cpu")
            continue;
        const int cpu = fields[0].mid(3).toInt();
        // The vector is indexed by CPU number. Numbers without a line of their own, such as an
        // offline CPU, stay at -1.
        if (cpu >= int(idle.size()))
            idle.resize(std::size_t(cpu) + 1, -1);
        // Idle plus iowait: a CPU waiting for I/O is free to run something else.
        idle[std::size_t(cpu)] = fields[4].toDouble() + fields[5].toDouble();
    }
    return idle;
}

// Holds this process, and what it starts from now on, to two CPUs: WEXA_BENCH_CPUS, else the
// two idlest of those it may use (the machine may be shared); says which.
inline void holdToTwoCpus()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    std::vector<int> cpus;
    if (const char *chosen = std::getenv("WEXA_BENCH_CPUS")) {
        // The list is taken as given: it is not cut to two entries or checked against the allowed
        // set.
        for (const auto &part : QByteArray(chosen).split(','))
            cpus.push_back(part.trimmed().toInt());
    } else {
        const auto before = idleTicks();
        // The counters run since boot, so only their growth between two snapshots shows which CPUs
        // are idle now.
        usleep(500 * 1000);
        const auto after = idleTicks();
        // A CPU beyond the snapshot counts as 0, so an unreadable /proc/stat makes all candidates
        // equal instead of failing.
        const auto at = [](const std::vector<double> &ticks, int cpu) {
            return std::size_t(cpu) < ticks.size() ? ticks[std::size_t(cpu)] : 0.0;
        };
        std::vector<std::pair<double, int>> idlest;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                idlest.emplace_back(at(after, cpu) - at(before, cpu), cpu);
        // Most idle first; equal idle times put the higher CPU number first. With gains of 50 on
        // CPU 3, 48 on CPU 1 and 10 on CPU 0, CPUs 3 and 1 are taken.
        std::sort(idlest.begin(), idlest.end(), std::greater<>());
        for (std::size_t i = 0; i < idlest.size() && i < 2; ++i)
            cpus.push_back(idlest[i].second);
        std::sort(cpus.begin(), cpus.end());
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    // Pid 0 means the calling thread. Threads and processes created later inherit its mask, but
    // threads already running keep theirs, so call this first.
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
inline bool within(const char *phase, int boundMs, const std::function<bool()> &done)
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
        // The handlers capture this, so the client must stay at one address while its socket
        // lives. They are connected before open() so that no signal is missed.
        QObject::connect(&_ws, &QWebSocket::binaryMessageReceived, &_ws,
                         [this](const QByteArray &bytes) {
                             Envelope e;
                             if (!e.ParseFromArray(bytes.constData(), int(bytes.size())))
                                 return;
                             const auto &type = e.type();
                             if (type == "msg.ack") {
                                 // Counted before the callback, because pipeline's onAck computes
                                 // the free window from acks.
                                 ++acks;
                                 if (onAck)
                                     onAck();
                             } else if (type == "msg.push") {
                                 // The payload is decoded only when someone listens, which keeps
                                 // the load generator's own CPU use low.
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
        // Authentication is the first message on the connection. Callers wait for ready() before
        // sending anything else.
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
        // The counter separates this client's messages and the object's address separates clients
        // living in the same process, as in "b1-" followed by the address.
        msg.mutable_msg()->set_clientmsgid("b" + std::to_string(++_sent) + "-" +
                                           std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        msg.mutable_msg()->set_type(1);
        // The send time travels inside the content, so the receiver can compute the latency
        // without a table of sent messages.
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
        // Takes over onAck, replacing any earlier callback. Total counts everything this client
        // has sent, including texts from before the call. With window 4 the first call sends 4
        // messages; each acknowledgement then leaves 3 outstanding and lets one more out. An error
        // reply frees no slot.
        onAck = [this, conversation, total, window] {
            while (_sent < total && _sent - acks < window)
                sendText(conversation, "hello");
        };
        // Fills the first window; without this call no acknowledgement would ever arrive to start
        // the sending.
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
        // Numbered apart from _sent, so authentication and typing messages do not disturb
        // pipeline's window.
        e.set_requestid("r" + std::to_string(++_requests));
        e.set_payload(payload);
        _ws.sendBinaryMessage(QByteArray::fromStdString(e.SerializeAsString()));
    }
    QWebSocket _ws;
    bool _ready = false;
    std::int64_t _sent = 0;
    std::int64_t _requests = 0;
};

inline std::int64_t latencyOf(const im::v1::ChatMessage &m)
{
    // Works only for content written by sendText; Json throws on content that does not parse. The
    // result also includes the time the message waited for the receiver's event loop.
    return nowNs() - Json::parse(m.content())["t"].get<std::int64_t>();
}

// Sorts its own copy, so the caller's samples keep their order. For 10 samples, p 0.5 picks index
// 5, while p 1.0 gives 10 and is clamped to 9, the maximum.
inline double percentileMs(std::vector<std::int64_t> ns, double p)
{
    if (ns.empty())
        return 0;
    std::sort(ns.begin(), ns.end());
    return double(ns[std::min(ns.size() - 1, size_t(p * double(ns.size())))]) / 1e6;
}

inline void printPercentiles(const char *label, const std::vector<std::int64_t> &ns)
{
    std::printf("%-48s p50 %.2f ms  p99 %.2f ms  max %.2f ms  (n=%zu)\n", label,
                percentileMs(ns, 0.5), percentileMs(ns, 0.99), percentileMs(ns, 1.0), ns.size());
}

// Sends `count` messages per 10 ms tick for `ms`, round robin over the senders.
inline void paced(const std::vector<BenchClient *> &senders,
                  const std::vector<std::string> &conversations, int perTick, int ms)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    // Carries on across ticks: with 3 senders and 2 messages per tick, the first tick uses senders
    // 0 and 1, the second 2 and 0. Sender i writes to conversation i, so conversations needs at
    // least as many entries as senders, and senders must not be empty.
    size_t next = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (int i = 0; i < perTick; ++i, ++next)
            senders[next % senders.size()]->sendText(conversations[next % senders.size()], "paced");
    });
    const auto start = Clock::now();
    timer.start(10);
    // The wait runs the event loop that fires the timer. Elapsed time ends it; the extra second
    // only keeps the bound from hitting first. Acknowledgements may still be outstanding on
    // return.
    wexa::testing::waitUntil([&] { return seconds(start) * 1000 >= ms; }, ms + 1000);
    timer.stop();
}

} // namespace wexa::bench
