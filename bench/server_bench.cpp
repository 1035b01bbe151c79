// Channel benchmark of wexa-server on loopback: msg.send → msg.push throughput with 2 clients
// and with 200 clients in 20 groups, and push latency percentiles at 1,000 messages/s.
#include "server_test_support.h"

#include "im/v1/auth.pb.h"
#include "im/v1/message.pb.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace wexa::servertest;
using Clock = std::chrono::steady_clock;

namespace
{

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// A lean channel client: no inbox, a callback per pushed message.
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
                             if (e.type() == "auth.resp")
                                 _ready = true;
                             else if (e.type() == "msg.ack")
                                 ++acks;
                             else if (e.type() == "msg.push" && onPush)
                                 onPush(payloadOf<im::v1::MsgPush>(e).msg());
                         });
        QObject::connect(&_ws, &QWebSocket::connected, &_ws, [this, token] {
            im::v1::AuthRequest auth;
            auth.set_accesstoken(token);
            send("auth.req", auth.SerializeAsString());
        });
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
    std::function<void(const im::v1::ChatMessage &)> onPush;
    std::int64_t acks = 0;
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

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::int64_t latencyOf(const im::v1::ChatMessage &m)
{
    return nowNs() - Json::parse(m.content())["t"].get<std::int64_t>();
}

void printPercentiles(const char *label, std::vector<std::int64_t> ns)
{
    if (ns.empty())
        return;
    std::sort(ns.begin(), ns.end());
    auto at = [&](double p) {
        return ns[std::min(ns.size() - 1, size_t(p * double(ns.size())))] / 1e6;
    };
    std::printf("%-44s p50 %.2f ms  p99 %.2f ms  max %.2f ms  (n=%zu)\n", label, at(0.5), at(0.99),
                ns.back() / 1e6, ns.size());
}

bool waitAll(const std::function<bool()> &done, int timeoutMs = 300000)
{
    return wexa::testing::waitUntil(done, timeoutMs);
}

// Sends `total` messages from one client, keeping at most `window` unacknowledged.
void pump(BenchClient &client, const std::string &conversation, std::int64_t total, int window)
{
    waitAll([&] {
        while (client.sent() < total && client.sent() - client.acks < window)
            client.sendText(conversation, "hello");
        return client.acks >= total;
    });
}

void twoClients(const wexa::testing::ServerProcess &server, Api &api)
{
    const auto alice = registerAccount(api, "bench-a");
    const auto bob = registerAccount(api, "bench-b");
    const auto direct = directConversation(api, alice, bob);
    BenchClient a(server.wsUrl(), alice.access);
    BenchClient b(server.wsUrl(), bob.access);
    waitAll([&] { return a.ready() && b.ready(); });

    const std::int64_t total = 20000;
    std::int64_t received = 0;
    std::vector<std::int64_t> latencies;
    b.onPush = [&](const im::v1::ChatMessage &m) {
        ++received;
        latencies.push_back(latencyOf(m));
    };
    const auto start = Clock::now();
    pump(a, direct, total, 200);
    waitAll([&] { return received >= total; });
    const double elapsed = seconds(start);
    std::printf("%-44s %.0f msg/s (%lld messages in %.2f s)\n", "2 clients, send -> push",
                double(total) / elapsed, static_cast<long long>(total), elapsed);
    printPercentiles("2 clients, latency under full load", latencies);

    // Paced at 1,000 messages per second: 10 every 10 ms for 5 seconds.
    latencies.clear();
    received = 0;
    const std::int64_t paced = 5000;
    std::int64_t queued = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (int i = 0; i < 10 && queued < paced; ++i, ++queued)
            a.sendText(direct, "paced");
    });
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(10);
    waitAll([&] { return received >= paced; });
    timer.stop();
    printPercentiles("2 clients at 1,000 msg/s, send -> push", latencies);
}

void groups(const wexa::testing::ServerProcess &server, Api &api)
{
    const int groupCount = 20;
    const int groupSize = 10;
    std::vector<Account> accounts;
    for (int i = 0; i < groupCount * groupSize; ++i)
        accounts.push_back(registerAccount(api, "bench-" + std::to_string(i)));
    std::vector<std::string> groupIds;
    for (int g = 0; g < groupCount; ++g) {
        Json members = Json::array();
        for (int m = 1; m < groupSize; ++m)
            members.push_back(accounts[g * groupSize + m].id);
        const auto answer =
            api.post("/v1/conversations",
                     Json{{"type", "group"}, {"name", "bench"}, {"member_ids", members}},
                     accounts[g * groupSize].access);
        groupIds.push_back(answer.data()["id"].get<std::string>());
    }
    std::vector<std::unique_ptr<BenchClient>> clients;
    std::int64_t delivered = 0;
    std::vector<std::int64_t> latencies;
    for (const auto &account : accounts) {
        clients.push_back(std::make_unique<BenchClient>(server.wsUrl(), account.access));
        clients.back()->onPush = [&](const im::v1::ChatMessage &m) {
            ++delivered;
            if (delivered % 16 == 0)
                latencies.push_back(latencyOf(m));
        };
    }
    waitAll([&] {
        return std::all_of(clients.begin(), clients.end(), [](auto &c) { return c->ready(); });
    });

    const int perClient = 50;
    const std::int64_t messages = std::int64_t(clients.size()) * perClient;
    const std::int64_t expected = messages * (groupSize - 1);
    const auto start = Clock::now();
    waitAll([&] {
        for (size_t i = 0; i < clients.size(); ++i) {
            auto &c = *clients[i];
            while (c.sent() < perClient && c.sent() - c.acks < 10)
                c.sendText(groupIds[i / groupSize], "group");
        }
        return delivered >= expected;
    });
    const double elapsed = seconds(start);
    std::printf("%-44s %.0f msg/s, %.0f pushes/s (%lld messages, %lld pushes in %.2f s)\n",
                "200 clients in 20 groups of 10", double(messages) / elapsed,
                double(expected) / elapsed, static_cast<long long>(messages),
                static_cast<long long>(expected), elapsed);
    printPercentiles("200 clients, latency under full load", latencies);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    wexa::testing::ServerProcess server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "wexa-server did not start:\n%s\n", qPrintable(server.output()));
        return 1;
    }
    Api api(server.baseUrl());
    twoClients(server, api);
    groups(server, api);
    return 0;
}
