// The connection loop of WsClient against a real loopback WebSocket server:
// authentication, back-off, bad network input, kick, close.
#include "ws_client_harness.h"

#include "im/v1/auth.pb.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace wexa;
using namespace wexa::testing;

namespace
{

TEST(WsConnection, AuthenticatesOverImV1WithFreshToken)
{
    ClientHarness h;
    EXPECT_EQ(h.client->state(), WsState::idle);
    // The two clock readings bracket the whole login, so the envelope's ts can be checked as
    // milliseconds since the epoch without knowing its exact value.
    const auto before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(h.startReady());
    const auto after = QDateTime::currentMSecsSinceEpoch();

    EXPECT_EQ(h.server.subprotocols, QStringList{"im.v1"});
    EXPECT_EQ(h.states,
              (std::vector{WsState::connecting, WsState::authenticating, WsState::ready}));
    const auto auth = h.server.receivedOfType("auth.req");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].ver(), 1u);
    EXPECT_GE(auth[0].ts(), before);
    EXPECT_LE(auth[0].ts(), after);
    // The id is a "c", sixteen digits and a dash, then a 0 because the auth request is the first
    // request this client sends.
    EXPECT_TRUE(QRegularExpression("^c\\d{16}-0$")
                    .match(QString::fromStdString(auth[0].requestid()))
                    .hasMatch())
        << auth[0].requestid();
    // The login data travels as serialized bytes inside the envelope, so the payload needs a
    // second parse of its own.
    im::v1::AuthRequest request;
    ASSERT_TRUE(request.ParseFromString(auth[0].payload()));
    EXPECT_EQ(request.accesstoken(), "tok1");
    EXPECT_EQ(request.deviceid(), "dev-1");
    EXPECT_EQ(request.platform(), "windows");
    EXPECT_EQ(request.appversion(), "0.4.0-m3");

    h.client->start(); // a second start does nothing
    EXPECT_EQ(h.server.connections(), 1);
}

TEST(WsConnection, BackoffDoublesToThirtySecondsAndResetsAfterSuccess)
{
    ClientHarness h;
    // Seven refusals make the eighth attempt the first to succeed, which fixes the other numbers
    // below: seven waits, eight connections, eight token requests and "tok8" in the last auth
    // request.
    h.server.refuseNext = 7;
    ASSERT_TRUE(h.startReady());
    using std::chrono::milliseconds;
    // The wait starts at 1000 ms and doubles per failure. The sixth would be 32000 ms but is
    // capped at 30000 ms, and the seventh stays at the cap.
    EXPECT_EQ(h.sleeps, (std::vector<milliseconds>{1000ms, 2000ms, 4000ms, 8000ms, 16000ms, 30000ms,
                                                   30000ms}));
    EXPECT_EQ(h.count(WsState::backoff), 7);
    // Every attempt asked the provider again.
    EXPECT_EQ(h.tokenRequests, 8);
    im::v1::AuthRequest last;
    last.ParseFromString(h.server.receivedOfType("auth.req").back().payload());
    EXPECT_EQ(last.accesstoken(), "tok8");

    EXPECT_EQ(h.server.connections(), 8);
    h.server.drop();
    // The connection count is awaited before the state, because just after the drop the client may
    // still report ready from the old connection.
    ASSERT_TRUE(waitUntil([&] { return h.server.connections() == 9; }));
    ASSERT_TRUE(h.waitState(WsState::ready));
    EXPECT_EQ(h.sleeps.size(), 8u);
    // Reaching ready restarts the count of failures, so the eighth wait is 1000 ms again and not
    // another 30000 ms.
    EXPECT_EQ(h.sleeps.back(), 1000ms);
}

TEST(WsConnection, JitterComesFromTheRandomSource)
{
    // Just the harness's server is used here. Its own client is not started, since this test needs
    // a client with its own random source and sleep.
    ClientHarness h;
    h.server.refuseNext = 2;
    double u = 0.0;
    WsTiming timing;
    std::vector<std::chrono::milliseconds> sleeps;
    // std::exchange returns the old value, so the first call yields 0.0 and later calls yield
    // 0.99999, the two ends of the jitter range.
    timing.random = [&u] { return std::exchange(u, 0.99999); };
    timing.sleep = [&sleeps](std::chrono::milliseconds delay) {
        // The computed delay is recorded while the real sleep is 1 ms, so the test checks long
        // waits without spending them.
        sleeps.push_back(delay);
        return QCoro::sleepFor(1ms);
    };
    WsClient client(
        QStringLiteral("d"), h.server.url(),
        []() -> QCoro::Task<QString> { co_return QStringLiteral("t"); }, timing);
    client.start();
    ASSERT_TRUE(waitUntil([&] { return client.state() == WsState::ready; }));
    // The factor runs from 0.8 at u = 0 to nearly 1.2 at u = 0.99999: 1000 * 0.8 = 800, and 2000 *
    // 1.199996 = 2399.992, which rounds to 2400.
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{800ms, 2400ms}));
    runTask(client.close());
}

TEST(WsConnection, FramesBeforeAuthResponseAreDropped)
{
    ClientHarness h;
    im::v1::MsgPush early;
    early.mutable_msg()->set_msgid("early");
    im::v1::Presence presence;
    presence.set_userid("u2");
    h.server.beforeAuthResp = {WsFixture::frame("msg.push", early),
                               WsFixture::frame("presence", presence)};
    std::vector<std::string> pushes;
    int presences = 0;
    QObject::connect(h.client.get(), &WsClient::pushes, h.client.get(),
                     [&](const im::v1::MsgPush &p) { pushes.push_back(p.msg().msgid()); });
    QObject::connect(h.client.get(), &WsClient::presences, h.client.get(),
                     [&](const im::v1::Presence &) { ++presences; });
    ASSERT_TRUE(h.startReady());

    // This push is a marker. Frames of one connection arrive in order, so once "late" has been
    // seen the two early frames have been handled too, and their absence from the results means
    // they were dropped rather than delayed.
    im::v1::MsgPush late;
    late.mutable_msg()->set_msgid("late");
    h.server.send("msg.push", late);
    ASSERT_TRUE(waitUntil([&] { return !pushes.empty(); }));
    EXPECT_EQ(pushes, std::vector<std::string>{"late"});
    EXPECT_EQ(presences, 0);
}

TEST(WsConnection, SilentServerLeavesClientAuthenticatingUntilClosed)
{
    ClientHarness h;
    h.server.auth = WsFixture::Auth::silent;
    h.client->start();
    ASSERT_TRUE(h.waitState(WsState::authenticating));
    // A message sent before the client is ready is not queued for later; the call fails with
    // WsDisconnectedException.
    auto send = launch(h.client->sendMessage("c1", "cm1", 1, "{}"));
    ASSERT_TRUE(finished(send));
    EXPECT_TRUE(send->failedWith<WsDisconnectedException>());

    runTask(h.client->close());
    EXPECT_EQ(h.client->state(), WsState::closed);
    // The closed state is reported twice, once by close() and once more when the connection loop
    // itself ends. The wait is needed because the second report can come after close() has
    // returned.
    ASSERT_TRUE(waitUntil([&] { return h.count(WsState::closed) == 2; }));
    // A close asked for by the caller is not a failed attempt, so the loop must end without
    // entering back-off.
    EXPECT_EQ(h.count(WsState::backoff), 0);
    EXPECT_TRUE(waitUntil([&] { return !h.server.isConnected(); }));
}

// Whatever goes wrong on the wire, a waiting request fails at once and the client comes back.
TEST(WsConnection, BadInputEndsTheConnectionAndTheClientReconnects)
{
    struct Case {
        const char *name;
        std::function<void(WsFixture &)> act;
    };
    // The broken frames carry explicit lengths and fail in different ways. "\x12\x40short"
    // announces 64 bytes for field 2 and holds 5, "\x0a\x7f" announces 127 bytes and "\x1a\x03"
    // announces 3 with none following. "\x12\x01\xff" has a correct length, but its one byte is
    // not valid UTF-8.
    const std::vector<Case> cases = {
        {"text frame", [](WsFixture &s) { s.sendText(QStringLiteral("{\"type\":\"msg.ack\"}")); }},
        {"undecodable envelope", [](WsFixture &s) { s.send(QByteArray("\x12\x40short", 7)); }},
        {"undecodable push",
         [](WsFixture &s) { s.send(WsFixture::frame("msg.push", std::string("\x0a\x7f", 2))); }},
        {"undecodable ack",
         [](WsFixture &s) { s.send(WsFixture::frame("msg.ack", std::string("\x1a\x03", 2))); }},
        {"undecodable error",
         [](WsFixture &s) { s.send(WsFixture::frame("error", std::string("\x12\x01\xff", 3))); }},
        {"kick", [](WsFixture &s) { s.kick("signed in elsewhere"); }},
        {"orderly close", [](WsFixture &s) { s.closeConnection(); }},
        {"dropped connection", [](WsFixture &s) { s.drop(); }},
        {"dropped mid-frame", [](WsFixture &s) { s.dropMidFrame(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness per case starts the state, sleep and connection records from zero, so the
        // exact counts at the end of the loop hold for every case.
        ClientHarness h;
        // Without acknowledgements the send stays pending until the connection ends, and the same
        // goes for the recall once confirmRecalls is off. Otherwise they could succeed before the
        // bad input arrives.
        h.server.autoAck = false;
        ASSERT_TRUE(h.startReady());
        h.server.confirmRecalls = false;
        auto send = launch(h.client->sendMessage("c1", "cm1", 1, "{}"));
        auto recall = launch(h.client->sendRecall("c1", "m1"));
        // The message must have reached the server first, so that the failure below is that of a
        // request in flight and not of one refused for lack of a connection.
        ASSERT_TRUE(waitUntil([&] { return h.server.receivedOfType("msg.send").size() == 1; }));
        c.act(h.server);
        ASSERT_TRUE(finished(send));
        ASSERT_TRUE(finished(recall));
        // The cause does not show in the exception: after a kick or a format error the waiting
        // requests also see WsDisconnectedException.
        EXPECT_TRUE(send->failedWith<WsDisconnectedException>()) << send->errorText();
        EXPECT_TRUE(recall->failedWith<WsDisconnectedException>()) << recall->errorText();
        ASSERT_TRUE(waitUntil([&] { return h.server.connections() == 2; }));
        ASSERT_TRUE(h.waitState(WsState::ready));
        // The connection had been ready, so its loss counts as a first failure with one wait of
        // 1000 ms. This holds for a kick as well, which does not stop the client from
        // reconnecting.
        EXPECT_EQ(h.count(WsState::backoff), 1);
        EXPECT_EQ(h.sleeps, std::vector<std::chrono::milliseconds>{1000ms});
    }
}

TEST(WsConnection, CloseDuringBackoffWaitsItOutAndReportsClosedTwice)
{
    ClientHarness h;
    h.server.auth = WsFixture::Auth::refuse;
    // Held sleeps park the loop inside its back-off, so the close below is certain to happen
    // during the wait.
    h.holdSleeps = true;
    h.client->start();
    ASSERT_TRUE(h.waitState(WsState::backoff));

    auto send = launch(h.client->sendMessage("c1", "cm1", 1, "{}"));
    ASSERT_TRUE(finished(send));
    EXPECT_TRUE(send->failedWith<WsDisconnectedException>());
    // Typing has no result to fail: outside the ready state it is dropped silently, and the server
    // must not see it later either.
    h.client->sendTyping("c1");

    runTask(h.client->close());
    EXPECT_EQ(h.states.back(), WsState::closed);
    // close() returns while the loop is still sleeping, so just its own report has been made. The
    // second comes once the sleep is released and the loop finds the client closed, without
    // connecting again.
    EXPECT_EQ(h.count(WsState::closed), 1);
    h.releaseSleeps();
    ASSERT_TRUE(waitUntil([&] { return h.count(WsState::closed) == 2; }));
    EXPECT_EQ(h.server.connections(), 1);
    EXPECT_TRUE(h.server.receivedOfType("typing").empty());
    h.client->start(); // a closed client stays closed
    EXPECT_EQ(h.client->state(), WsState::closed);
}

TEST(WsConnection, CloseWhileTheTokenIsPendingSendsNoAuthRequest)
{
    WsFixture server;
    bool asked = false;
    bool answered = false;
    // The flags show where the provider stands: asked is set before it suspends and answered just
    // before it returns, so the close can be placed between the two.
    WsClient client(QStringLiteral("d"), server.url(),
                    [&asked, &answered]() -> QCoro::Task<QString> {
                        asked = true;
                        co_await QCoro::sleepFor(100ms);
                        answered = true;
                        co_return QStringLiteral("t");
                    });
    std::vector<WsState> states;
    QObject::connect(&client, &WsClient::states, &client, [&](WsState s) { states.push_back(s); });
    client.start();
    ASSERT_TRUE(waitUntil([&] { return asked; }));
    runTask(client.close());
    // The token arrives after the close and must be thrown away.
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    // There is no authenticating state in the list, because the client enters it after the token
    // has arrived, and here the close came first.
    EXPECT_EQ(states, (std::vector{WsState::connecting, WsState::closed, WsState::closed}));
    EXPECT_TRUE(server.received.empty());
}

// Access tokens that arrive when the test hands them over.
QCoro::Task<QString> awaitToken(WsPending<QString> token)
{
    // The token is taken by value so that it lives in the coroutine frame. The providers below
    // grow their vector with each request, which can move its elements, while completing the
    // vector's entry must still wake this copy. If no value comes within ten seconds, the result
    // is an empty token.
    auto value = co_await token.wait(10s);
    co_return value.value_or(QString());
}

TEST(WsConnection, TokenForAConnectionThatEndedMeanwhileIsNotUsed)
{
    WsFixture server;
    std::vector<WsPending<QString>> tokens;
    WsTiming timing;
    timing.random = [] { return 0.5; };
    timing.sleep = [](std::chrono::milliseconds) { return QCoro::sleepFor(1ms); };
    WsClient client(
        QStringLiteral("d"), server.url(),
        [&tokens] {
            tokens.emplace_back();
            return awaitToken(tokens.back());
        },
        timing);
    client.start();
    // Both conditions are needed before the drop: the first attempt must be waiting for its token
    // on a connection that is really open.
    ASSERT_TRUE(waitUntil([&] { return tokens.size() == 1 && server.isConnected(); }));
    server.drop();
    ASSERT_TRUE(waitUntil([&] { return tokens.size() == 2; }));
    // The old token is completed first, while the second attempt is still waiting for its own. If
    // the abandoned attempt went on, it would show up as a second auth request or as "old" in the
    // first.
    tokens[0].complete(QStringLiteral("old"));
    tokens[1].complete(QStringLiteral("new"));
    ASSERT_TRUE(waitUntil([&] { return client.state() == WsState::ready; }));

    const auto auth = server.receivedOfType("auth.req");
    ASSERT_EQ(auth.size(), 1u);
    im::v1::AuthRequest request;
    request.ParseFromString(auth[0].payload());
    EXPECT_EQ(request.accesstoken(), "new");
    runTask(client.close());
}

TEST(WsConnection, FramesBeforeTheAuthRequestAreReadAfterIt)
{
    WsFixture server;
    server.auth = WsFixture::Auth::silent;
    im::v1::MsgPush early;
    early.mutable_msg()->set_msgid("early");
    // The order matters: the push stands ahead of the "auth.resp". When the held frames are read
    // after the auth request, the push still counts as sent before login and is dropped, and then
    // the response makes the client ready.
    server.onConnect = {WsFixture::frame("msg.push", early),
                        WsFixture::frame("auth.resp", im::v1::AuthResponse())};
    std::vector<WsPending<QString>> tokens;
    WsClient client(QStringLiteral("d"), server.url(), [&tokens] {
        tokens.emplace_back();
        return awaitToken(tokens.back());
    });
    int pushes = 0;
    QObject::connect(&client, &WsClient::pushes, &client, [&] { ++pushes; });
    client.start();
    ASSERT_TRUE(waitUntil([&] { return tokens.size() == 1; }));
    tokens[0].complete(QStringLiteral("t"));
    // The server never answers the auth request itself: its early "auth.resp" must count.
    ASSERT_TRUE(waitUntil([&] { return client.state() == WsState::ready; }));
    EXPECT_EQ(server.receivedOfType("auth.req").size(), 1u);
    EXPECT_EQ(pushes, 0);
    runTask(client.close());
}

// What waits for the auth request is bounded in bytes too: three 7 MiB frames (each one
// within the message size limit) end the connection while the token is still awaited.
TEST(WsConnection, EarlyFramesAreBoundedInBytes)
{
    WsFixture server;
    server.auth = WsFixture::Auth::silent;
    // Three of these make 21 MiB of payload, so the bound on held frames is passed by their sum,
    // not by the size of a single one.
    const std::string big(7 * 1024 * 1024, 'x');
    server.onConnect = {WsFixture::frame("msg.push", big), WsFixture::frame("msg.push", big),
                        WsFixture::frame("msg.push", big)};
    std::vector<WsPending<QString>> tokens;
    WsClient client(QStringLiteral("d"), server.url(), [&tokens] {
        tokens.emplace_back();
        return awaitToken(tokens.back());
    });
    client.start();
    ASSERT_TRUE(waitUntil([&] { return client.state() == WsState::backoff; }));
    // The one token is still incomplete, so the attempt ended without waiting for it, and no auth
    // request could be sent.
    EXPECT_EQ(tokens.size(), 1u);
    EXPECT_TRUE(server.receivedOfType("auth.req").empty());
    runTask(client.close());
    tokens[0].complete(QStringLiteral("t")); // lets the waiting attempt finish
}

TEST(WsConnection, FailingTokenProviderIsAnotherFailedAttempt)
{
    ClientHarness h;
    int calls = 0;
    WsTiming timing;
    timing.random = [] { return 0.5; };
    timing.sleep = [](std::chrono::milliseconds) { return QCoro::sleepFor(1ms); };
    WsClient client(
        QStringLiteral("d"), h.server.url(),
        [&calls]() -> QCoro::Task<QString> {
            // Thrown inside a coroutine, the exception reaches the client when it awaits the task,
            // not when it calls the provider. It must end this attempt and leave the loop running.
            if (++calls == 1)
                throw std::runtime_error("refresh failed");
            co_return QStringLiteral("t");
        },
        timing);
    client.start();
    ASSERT_TRUE(waitUntil([&] { return client.state() == WsState::ready; }));
    EXPECT_EQ(calls, 2);
    // The failed attempt had its own connection, which is not kept for the next token: the second
    // attempt connects anew.
    EXPECT_EQ(h.server.connections(), 2);
    runTask(client.close());
}

TEST(WsConnection, UnreachableServerBacksOff)
{
    WsFixture probe;
    // The fixture supplies a well-formed URL for the loopback host, of which just the port is then
    // replaced.
    QUrl url = probe.url();
    std::vector<std::chrono::milliseconds> sleeps;
    WsTiming timing;
    timing.random = [] { return 0.5; };
    timing.sleep = [&sleeps](std::chrono::milliseconds d) {
        sleeps.push_back(d);
        return QCoro::sleepFor(1ms);
    };
    url.setPort(1); // nothing listens there
    WsClient client(
        QStringLiteral("d"), url, []() -> QCoro::Task<QString> { co_return QStringLiteral("t"); },
        timing);
    client.start();
    ASSERT_TRUE(waitUntil([&] { return sleeps.size() >= 3; }));
    // Failing to connect counts like a refused login: 1000, 2000, then 4000 ms, with no jitter at
    // u = 0.5.
    EXPECT_EQ(sleeps[2], 4000ms);
    runTask(client.close());
}

TEST(WsConnection, PingsWhileReadyWithFreshIds)
{
    ClientHarness h(5000ms, 20ms);
    ASSERT_TRUE(h.startReady());
    // Waiting for three pings shows that they repeat while the client stays ready, and gives two
    // ids to compare.
    ASSERT_TRUE(waitUntil([&] { return h.server.receivedOfType("ping").size() >= 3; }));
    const auto pings = h.server.receivedOfType("ping");
    EXPECT_EQ(pings[0].payload(), "");
    EXPECT_EQ(pings[0].ver(), 1u);
    EXPECT_NE(pings[0].requestid(), pings[1].requestid());
}

TEST(WsConnection, CloseFinishesEvenIfTheClientGoesDuringTheClosingHandshake)
{
    ClientHarness h;
    ASSERT_TRUE(h.startReady());
    auto closing = launch(h.client->close());
    // The client is destroyed while its close() may still be suspended in the closing handshake.
    // The task must finish normally all the same, so after resuming it must not rely on the client
    // object.
    h.client.reset();
    ASSERT_TRUE(finished(closing));
    EXPECT_TRUE(closing->value) << closing->errorText();
}

TEST(WsConnection, DestroyingTheClientFailsWaitingRequests)
{
    ClientHarness h;
    h.server.autoAck = false;
    ASSERT_TRUE(h.startReady());
    auto send = launch(h.client->sendMessage("c1", "cm1", 1, "{}"));
    ASSERT_TRUE(waitUntil([&] { return h.server.receivedOfType("msg.send").size() == 1; }));
    // No close() comes first here: the destructor alone must fail the pending send, so that its
    // caller does not wait forever, and must also let go of the connection.
    h.client.reset();
    ASSERT_TRUE(finished(send));
    EXPECT_TRUE(send->failedWith<WsDisconnectedException>());
    EXPECT_TRUE(waitUntil([&] { return !h.server.isConnected(); }));
}

} // namespace
