// Requests and streams of a ready WsClient against a real loopback WebSocket server.
#include "ws_client_harness.h"

#include "api_exception.h"
#include "im/v1/error.pb.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using namespace wexa;
using namespace wexa::testing;

namespace
{

im::v1::Error errorPayload(int code, const std::string &msg)
{
    im::v1::Error error;
    error.set_code(code);
    error.set_msg(msg);
    return error;
}

// Checks both directions of a send: the ack handed back to the caller, and the frame as the server
// received it, decoded again from its payload.
TEST(WsRequests, SendMessageFramesTheChatMessageAndReturnsTheAck)
{
    ClientHarness h;
    ASSERT_TRUE(h.startReady());
    const QString content = QStringLiteral("{\"text\":\"你好\"}");
    auto ack = runTask(
        h.client->sendMessage("c1", "cm-1", 1, content, {"u2", "u3"}, QStringLiteral("m0")));
    EXPECT_EQ(ack.clientmsgid(), "cm-1");
    EXPECT_EQ(ack.msgid(), "m1");
    EXPECT_EQ(ack.seq(), 1u);

    const auto sent = h.server.receivedOfType("msg.send");
    ASSERT_EQ(sent.size(), 1u);
    im::v1::MsgSend send;
    ASSERT_TRUE(send.ParseFromString(sent[0].payload()));
    EXPECT_EQ(send.msg().conversationid(), "c1");
    EXPECT_EQ(send.msg().clientmsgid(), "cm-1");
    EXPECT_EQ(send.msg().type(), 1);
    // Compared as UTF-8 bytes, so the non-ASCII text must arrive exactly as it was given.
    EXPECT_EQ(send.msg().content(), content.toUtf8().toStdString());
    EXPECT_EQ(send.msg().replyto(), "m0");
    ASSERT_EQ(send.msg().mentions_size(), 2);
    EXPECT_EQ(send.msg().mentions(1), "u3");
    // The client leaves the message id empty; "m1" above came from the server's ack.
    EXPECT_EQ(send.msg().msgid(), "");
}

// Two sends wait at once, and the test answers them by hand with the request ids it read from the
// received frames.
TEST(WsRequests, ErrorFailsOnlyTheMatchingRequestAndUnknownIdsAreIgnored)
{
    ClientHarness h;
    h.server.autoAck = false;
    ASSERT_TRUE(h.startReady());
    auto first = launch(h.client->sendMessage("c1", "cm-1", 1, "{}"));
    auto second = launch(h.client->sendMessage("c1", "cm-2", 1, "{}"));
    // Both frames must have arrived before their ids can be read from the server's record.
    ASSERT_TRUE(waitUntil([&] { return h.server.receivedOfType("msg.send").size() == 2; }));
    const auto sent = h.server.receivedOfType("msg.send");

    // The stray error goes out ahead of the real one on the same connection, so once the first
    // request has failed the stray has been handled too, and the check that the second is still
    // pending means something.
    h.server.send("error", errorPayload(30001, "nobody waits"), "c0-999");
    h.server.send("error", errorPayload(30002, "not a member"), sent[0].requestid());
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(first->errorText(), "ApiException(30002): not a member");
    // errorText() gives only the text; rethrowing the stored exception gives access to the numeric
    // code.
    try {
        std::rethrow_exception(first->error);
    } catch (const ApiException &e) {
        EXPECT_EQ(e.code, 30002);
    }
    EXPECT_FALSE(second->done);

    im::v1::MsgAck ack;
    ack.set_clientmsgid("cm-2");
    ack.set_msgid("m7");
    h.server.send("msg.ack", ack, "c0-998"); // nobody's id: ignored
    h.server.send("msg.ack", ack, sent[1].requestid());
    ASSERT_TRUE(finished(second));
    ASSERT_TRUE(second->value) << second->errorText();
    EXPECT_EQ(second->value->msgid(), "m7");
    EXPECT_EQ(h.server.connections(), 1);
    EXPECT_EQ(h.client->state(), WsState::ready);
}

// The client gives up after 150 ms while the server acks after 600 ms, so the ack arrives for a
// request that no longer exists.
TEST(WsRequests, LateAckAfterTimeoutChangesNothing)
{
    ClientHarness h(150ms);
    h.server.ackDelayMs = 600;
    ASSERT_TRUE(h.startReady());
    auto late = launch(h.client->sendMessage("c1", "cm-1", 1, "{}"));
    ASSERT_TRUE(finished(late));
    EXPECT_TRUE(late->failedWith<WsTimeoutException>());
    EXPECT_EQ(late->errorText(), "msg.ack timeout");

    // Waiting for the late ack to be sent puts it ahead of the second ack on the wire. If it were
    // taken for the second request, the result would name cm-1 instead of cm-2.
    ASSERT_TRUE(waitUntil([&] { return h.server.acksSent() == 1; }));
    h.server.ackDelayMs = 0;
    auto ack = runTask(h.client->sendMessage("c1", "cm-2", 1, "{}"));
    EXPECT_EQ(ack.clientmsgid(), "cm-2");
    EXPECT_EQ(h.client->state(), WsState::ready);
}

// A recall has no ack of its own: the server's msg.recall frame carrying the request's id
// completes it, and the same frame is also delivered on the recalls stream.
TEST(WsRequests, RecallCompletesOnTheEchoWithItsRequestId)
{
    ClientHarness h;
    // Turned off so that the test alone decides when and with which id the recall is confirmed.
    h.server.confirmRecalls = false;
    ASSERT_TRUE(h.startReady());
    std::vector<im::v1::MsgRecall> seen;
    QObject::connect(h.client.get(), &WsClient::recalls, h.client.get(),
                     [&](const im::v1::MsgRecall &r) { seen.push_back(r); });

    auto recall = launch(h.client->sendRecall("c1", "m5"));
    ASSERT_TRUE(waitUntil([&] { return h.server.receivedOfType("msg.recall").size() == 1; }));
    const auto request = h.server.receivedOfType("msg.recall")[0];
    im::v1::MsgRecall sent;
    ASSERT_TRUE(sent.ParseFromString(request.payload()));
    EXPECT_EQ(sent.conversationid(), "c1");
    EXPECT_EQ(sent.msgid(), "m5");

    // Someone else's recall of the same message does not confirm ours.
    im::v1::MsgRecall other = sent;
    other.set_operatorid("u9");
    h.server.send("msg.recall", other);
    // Once the stream has delivered the foreign recall, the client has processed it, so a request
    // that is still pending was really left alone.
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_FALSE(recall->done);

    im::v1::MsgRecall echo = sent;
    echo.set_operatorid("u1");
    h.server.send("msg.recall", echo, request.requestid());
    ASSERT_TRUE(finished(recall));
    EXPECT_TRUE(recall->value) << recall->errorText();
    // Both recalls reached the stream, the foreign one and the echo that completed the request.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].operatorid(), "u1");
}

// The first recall is left unanswered and runs into the 150 ms timeout, whose text names
// msg.recall. The second is refused, and the server's code and message reach the caller.
TEST(WsRequests, RecallFailuresCarryTheirOwnTexts)
{
    ClientHarness h(150ms);
    h.server.confirmRecalls = false;
    ASSERT_TRUE(h.startReady());
    auto timedOut = launch(h.client->sendRecall("c1", "m5"));
    ASSERT_TRUE(finished(timedOut));
    EXPECT_EQ(timedOut->errorText(), "msg.recall timeout");

    // Installed only after the first recall has timed out, since it would otherwise refuse that
    // one as well.
    h.server.onEnvelope = [&](const im::v1::Envelope &e) {
        if (e.type() == "msg.recall")
            h.server.send("error", errorPayload(30003, "too late"), e.requestid());
    };
    auto refused = launch(h.client->sendRecall("c1", "m6"));
    ASSERT_TRUE(finished(refused));
    EXPECT_EQ(refused->errorText(), "ApiException(30003): too late");
}

// All handlers append to one log, so the final comparison checks the order across streams as well
// as within each. Twelve frames are sent, and four of them must leave no entry.
TEST(WsRequests, StreamsCarryEveryEventInOrder)
{
    ClientHarness h;
    ASSERT_TRUE(h.startReady());
    std::vector<std::string> log;
    auto *c = h.client.get();
    QObject::connect(c, &WsClient::pushes, c, [&](const im::v1::MsgPush &p) {
        log.push_back("push " + p.msg().msgid() + " " + std::to_string(p.msg().seq()));
    });
    QObject::connect(c, &WsClient::reads, c, [&](const im::v1::MsgRead &r) {
        log.push_back("read " + r.readerid() + " " + std::to_string(r.seq()));
    });
    QObject::connect(c, &WsClient::typings, c,
                     [&](const im::v1::Typing &t) { log.push_back("typing " + t.userid()); });
    QObject::connect(c, &WsClient::presences, c, [&](const im::v1::Presence &p) {
        log.push_back("presence " + p.userid() + (p.online() ? " on" : " off"));
    });
    QObject::connect(c, &WsClient::recalls, c,
                     [&](const im::v1::MsgRecall &r) { log.push_back("recall " + r.msgid()); });
    QObject::connect(c, &WsClient::callEvents, c, [&](const nlohmann::ordered_json &e) {
        log.push_back("call " + encodeJson(e));
    });
    QObject::connect(c, &WsClient::updatePushes, c, [&](const nlohmann::ordered_json &u) {
        log.push_back("update " + encodeJson(u));
    });

    im::v1::MsgPush push;
    push.mutable_msg()->set_msgid("m1");
    // The largest unsigned 64-bit value; passing it through a signed type or a double on the way
    // would change the logged number.
    push.mutable_msg()->set_seq(18446744073709551615ull);
    im::v1::MsgRead read;
    read.set_readerid("u2");
    read.set_seq(4);
    im::v1::Typing typing;
    typing.set_userid("u2");
    im::v1::Presence presence;
    presence.set_userid("u3");
    presence.set_online(true);
    im::v1::MsgRecall recall;
    recall.set_msgid("m1");

    auto &s = h.server;
    s.send("msg.push", push);
    s.send("foo.bar", push); // unknown: ignored
    // The frame's type and request id are added to the event after the payload's own keys, as the
    // expected text shows. The ordered JSON type keeps that key order, which makes an exact text
    // comparison possible.
    s.send(WsFixture::frame("call.ice", R"({"candidate":"x"})", "s-1"));
    s.send("msg.read", read);
    s.send(WsFixture::frame("call.answer", "[1]", "s-2"));       // not an object: dropped
    s.send(WsFixture::frame("update.push", "{\"v\":\"\xff\"}")); // not UTF-8: dropped
    s.send("typing", typing);
    s.send("auth.resp", im::v1::AuthResponse()); // late: ignored
    s.send("presence", presence);
    s.send(WsFixture::frame("call.error", R"({"code":40401})", "s-3"));
    s.send("msg.recall", recall);
    // Sent last, so when its entry completes the eight, the frames that must be ignored have
    // already gone through the client.
    s.send(WsFixture::frame("update.push",
                            R"({"product":"wexa","platform":"windows","version":"0.5.0"})"));
    ASSERT_TRUE(waitUntil([&] { return log.size() == 8; }));

    const std::vector<std::string> expected = {
        "push m1 18446744073709551615",
        R"(call {"candidate":"x","type":"call.ice","request_id":"s-1"})",
        "read u2 4",
        "typing u2",
        "presence u3 on",
        R"(call {"code":40401,"type":"call.error","request_id":"s-3"})",
        "recall m1",
        R"(update {"product":"wexa","platform":"windows","version":"0.5.0"})",
    };
    EXPECT_EQ(log, expected);
    // None of the unknown, malformed or late frames may cost the connection.
    EXPECT_EQ(h.server.connections(), 1);
    EXPECT_EQ(h.client->state(), WsState::ready);
}

// Typing, read and call signals return no result, so the server's record is the only evidence.
// Calls made before authentication must be dropped rather than queued for later.
TEST(WsRequests, FireAndForgetFramesOnlyWhenReady)
{
    ClientHarness h;
    // The server never answers the auth request, which holds the client in the authenticating
    // state.
    h.server.auth = WsFixture::Auth::silent;
    h.client->start();
    ASSERT_TRUE(h.waitState(WsState::authenticating));
    ASSERT_TRUE(waitUntil([&] { return h.server.received.size() == 1; }));
    h.client->sendTyping("c1");
    h.client->sendRead("c1", 3);
    h.client->sendCallSignal("call.invite", {{"sdp", "v=0"}});

    // The same calls once ready reach the server, after the auth frame.
    h.server.auth = WsFixture::Auth::accept;
    h.server.drop();
    ASSERT_TRUE(h.waitState(WsState::ready));
    h.client->sendTyping("c1");
    h.client->sendRead("c1", 18446744073709551615ull);
    h.client->sendCallSignal("call.invite", {{"sdp", "v=0"}, {"to", "u2"}});
    h.client->sendCallSignal("msg.send", {{"x", 1}}); // not a call signal: not sent
    // Five frames: one auth request for each of the two connections, then typing, read and the
    // call signal.
    ASSERT_TRUE(waitUntil([&] { return h.server.received.size() == 5; }));

    std::vector<std::string> types;
    for (const auto &r : h.server.received)
        types.push_back(r.envelope.type() + "@" + std::to_string(r.connection));
    // Each entry is the type and the connection number. Nothing stands between auth.req@1 and
    // auth.req@2, so the three early calls were not sent, neither at once nor after the reconnect.
    EXPECT_EQ(types, (std::vector<std::string>{"auth.req@1", "auth.req@2", "typing@2", "msg.read@2",
                                               "call.invite@2"}));
    im::v1::Typing typing;
    ASSERT_TRUE(typing.ParseFromString(h.server.received[2].envelope.payload()));
    EXPECT_EQ(typing.conversationid(), "c1");
    EXPECT_EQ(typing.userid(), "");
    im::v1::MsgRead read;
    ASSERT_TRUE(read.ParseFromString(h.server.received[3].envelope.payload()));
    EXPECT_EQ(read.seq(), 18446744073709551615ull);
    // The payload is just the given JSON in its given key order; the signal's type travels in the
    // envelope.
    EXPECT_EQ(h.server.received[4].envelope.payload(), R"({"sdp":"v=0","to":"u2"})");
}

// Covers requests, fire-and-forget frames, pings and auth frames over two connections, all of
// which draw on one counter.
TEST(WsRequests, EveryFrameGetsAFreshIncreasingRequestId)
{
    // The 15 ms ping interval makes pings show up quickly between the other frames.
    ClientHarness h(5000ms, 15ms);
    ASSERT_TRUE(h.startReady());
    runTask(h.client->sendMessage("c1", "cm-1", 1, "{}"));
    h.client->sendTyping("c1");
    h.client->sendRead("c1", 1);
    ASSERT_TRUE(waitUntil([&] { return h.server.receivedOfType("ping").size() >= 2; }));
    h.server.drop();
    ASSERT_TRUE(waitUntil([&] { return h.server.connections() == 2; }));
    ASSERT_TRUE(h.waitState(WsState::ready));
    runTask(h.client->sendRecall("c1", "m1"));

    // The second group is the counter: an id ending in "-12" gives 12. The sixteen digits before
    // it are checked for shape only.
    const QRegularExpression shape("^c(\\d{16})-(\\d+)$");
    std::set<std::string> ids;
    // Starting at -1 lets the first counter be 0.
    qint64 lastCounter = -1;
    // The loop runs across the reconnect, so a counter that started over on the new connection
    // would fail here. Gaps are allowed; only a repeat or a step back is not.
    for (const auto &r : h.server.received) {
        const auto match = shape.match(QString::fromStdString(r.envelope.requestid()));
        ASSERT_TRUE(match.hasMatch()) << r.envelope.requestid();
        const auto counter = match.captured(2).toLongLong();
        EXPECT_GT(counter, lastCounter) << r.envelope.type();
        lastCounter = counter;
        EXPECT_TRUE(ids.insert(r.envelope.requestid()).second);
    }
    // Two auth frames, a send, a typing, a read, a recall and at least two pings make eight.
    EXPECT_GE(ids.size(), 8u);
}

// Closing must settle what is waiting, cut the connection and stay closed: no back-off may follow,
// and a later send must fail instead of hanging.
TEST(WsRequests, CloseFailsWaitingRequestsAndEndsTheConnection)
{
    ClientHarness h;
    h.server.autoAck = false;
    h.server.confirmRecalls = false;
    ASSERT_TRUE(h.startReady());
    auto send = launch(h.client->sendMessage("c1", "cm-1", 1, "{}"));
    auto recall = launch(h.client->sendRecall("c1", "m1"));
    // The auth frame, the send and the recall have all arrived, so both requests are in flight
    // when close() is called.
    ASSERT_TRUE(waitUntil([&] { return h.server.received.size() == 3; }));

    runTask(h.client->close());
    ASSERT_TRUE(finished(send));
    ASSERT_TRUE(finished(recall));
    EXPECT_TRUE(send->failedWith<WsDisconnectedException>());
    EXPECT_TRUE(recall->failedWith<WsDisconnectedException>());
    EXPECT_TRUE(waitUntil([&] { return !h.server.isConnected(); }));
    ASSERT_TRUE(waitUntil([&] { return h.count(WsState::closed) == 2; }));
    EXPECT_EQ(h.count(WsState::backoff), 0);

    auto after = launch(h.client->sendMessage("c1", "cm-2", 1, "{}"));
    ASSERT_TRUE(finished(after));
    EXPECT_TRUE(after->failedWith<WsDisconnectedException>());
}

} // namespace
