// Connection limits: per address, channel connections per account, and the request head
// time-out. Every case runs its own server with small limits.
#include "server_test_support.h"

#include "run_task.h"

#include <gtest/gtest.h>

using namespace wexa::servertest;
using wexa::testing::ServerProcess;

namespace
{

bool closedByServer(QTcpSocket &socket, int timeoutMs)
{
    readUntilClosed(socket, timeoutMs);
    return socket.state() == QAbstractSocket::UnconnectedState;
}

TEST(ConnectionLimits, AnAddressHoldsAtMostItsShare)
{
    ServerProcess server({"--max-connections-per-address", "6"});
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    // Each connection asks once and stays open; the first past the cap is closed unanswered.
    std::vector<std::unique_ptr<QTcpSocket>> admitted;
    bool refused = false;
    for (int i = 0; i < 10 && !refused; ++i) {
        auto socket = rawConnection(server.port());
        socket->write("GET /v1/ping HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray answer;
        wexa::testing::waitUntil(
            [&] {
                answer += socket->readAll();
                return answer.contains("pong") ||
                       socket->state() == QAbstractSocket::UnconnectedState;
            },
            10000);
        if (answer.contains("pong"))
            admitted.push_back(std::move(socket));
        else
            refused = true;
    }
    EXPECT_TRUE(refused);
    // Six, or five while the server still counts the start-up probe's connection.
    EXPECT_GE(admitted.size(), 5u);
    EXPECT_LE(admitted.size(), 6u);
    for (const auto &socket : admitted)
        EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    admitted.clear();
    // Freed places are usable again.
    Api api(server.baseUrl());
    EXPECT_TRUE(wexa::testing::waitUntil([&] { return api.get("/v1/ping").code() == 0; }, 20000));
}

TEST(ConnectionLimits, AnAccountHoldsAtMostItsChannels)
{
    ServerProcess server({"--max-channels-per-user", "2"});
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    Api api(server.baseUrl());
    const auto alice = registerAccount(api);
    const auto bob = registerAccount(api);
    Channel first(server.wsUrl());
    Channel second(server.wsUrl());
    ASSERT_TRUE(first.authenticate(alice.access));
    ASSERT_TRUE(second.authenticate(alice.access));
    Channel third(server.wsUrl());
    EXPECT_FALSE(third.authenticate(alice.access));
    EXPECT_TRUE(third.waitClosed());
    Channel other(server.wsUrl());
    EXPECT_TRUE(other.authenticate(bob.access)) << "the cap is per account";
    EXPECT_TRUE(first.isOpen() && second.isOpen());
}

TEST(ConnectionLimits, ASlowRequestHeadIsCutOff)
{
    ServerProcess server({"--header-timeout", "1"});
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    struct Case {
        const char *what;
        QByteArray sent;
    } cases[] = {
        {"nothing at all", ""},
        {"half a head", "GET /v1/ping HTTP/1.1\r\nHost: x\r\n"},
    };
    for (const auto &c : cases) {
        auto socket = rawConnection(server.port());
        ASSERT_EQ(socket->state(), QAbstractSocket::ConnectedState) << c.what;
        socket->write(c.sent);
        // Well before the 60-second keep-alive wait.
        EXPECT_TRUE(closedByServer(*socket, 30000)) << c.what;
    }
    EXPECT_EQ(Api(server.baseUrl()).get("/v1/ping").code(), 0);
}

} // namespace
