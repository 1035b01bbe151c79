// A hostile server: bursts of random frames (real types with broken, foreign or random
// payloads, stray request ids, text and oversized messages) against a client with requests
// in flight. Nothing may crash, and every request must finish.
#include "ws_client_harness.h"

#include "api_exception.h"
#include "im/v1/error.pb.h"

#include <gtest/gtest.h>

#include <random>

using namespace wexa;
using namespace wexa::testing;

namespace
{

const std::vector<std::string> kTypes = {
    "auth.resp",  "error",      "msg.ack", "msg.push",     "msg.read",
    "msg.recall", "typing",     "msg.ack", "error",        "msg.recall",
    "msg.ack",    "presence",   "kick",    "update.push",  "call.invite",
    "call.ice",   "call.error", "ping",    "no.such.type", "",
};

// Builds frames but sends none; the test passes them to the fixture. One seeded engine makes every
// choice, including the test's own calls to pick(), so an added or moved draw changes all that
// follows it for that seed.
class HostileServer
{
public:
    explicit HostileServer(unsigned seed) : _rng(seed) {}

    // A random frame; request ids are taken from those the client used, now and then.
    QByteArray nextFrame(const std::vector<std::string> &clientIds)
    {
        const auto &type = kTypes[pick(kTypes.size())];
        std::string id;
        // With no ids the test stops before pick(2), so no draw is used up. Otherwise about half
        // the frames carry an id and the rest go out with an empty one.
        if (!clientIds.empty() && pick(2) == 0)
            id = clientIds[pick(clientIds.size())];
        return WsFixture::frame(type, payloadFor(type), id);
    }

    // Uniform over 0 to n - 1. n must be at least 1, since n - 1 would wrap around at 0.
    std::size_t pick(std::size_t n)
    {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(_rng);
    }

private:
    std::string randomBytes(std::size_t max)
    {
        std::string out(pick(max + 1), '\0');
        for (auto &c : out)
            c = static_cast<char>(pick(256));
        return out;
    }

    // Only msg.ack, error, msg.push, msg.recall and kick get a matching protobuf payload. Every
    // other type, typing and presence among them, gets one of the JSON texts, some of which are
    // malformed: "{" is never closed, and \xc3 starts a UTF-8 sequence that has no second byte.
    std::string validPayload(const std::string &type)
    {
        if (type == "msg.ack") {
            im::v1::MsgAck ack;
            ack.set_clientmsgid("cm");
            ack.set_seq(pick(1000));
            return ack.SerializeAsString();
        }
        if (type == "error") {
            im::v1::Error error;
            error.set_code(static_cast<int>(pick(50000)));
            error.set_msg("refused");
            return error.SerializeAsString();
        }
        if (type == "msg.push") {
            im::v1::MsgPush push;
            push.mutable_msg()->set_conversationid("c1");
            push.mutable_msg()->set_content("{\"text\":\"hi\"}");
            push.mutable_msg()->add_mentions("u1");
            return push.SerializeAsString();
        }
        if (type == "msg.recall") {
            im::v1::MsgRecall recall;
            recall.set_msgid("m1");
            return recall.SerializeAsString();
        }
        if (type == "kick") {
            im::v1::Kick kick;
            kick.set_reason("elsewhere");
            return kick.SerializeAsString();
        }
        static const std::vector<std::string> json = {
            R"({"candidate":"x"})",
            "[]",
            "{",
            "null",
            "{\"a\":\"\xc3\"}",
            R"({"type":1,"request_id":null})",
        };
        return json[pick(json.size())];
    }

    // Draws 3 to 9 keep the payload whole, so about seven frames in ten get past parsing and
    // exercise the code behind it. The valid payload is built before the switch, so its draws are
    // spent even when the result is thrown away.
    std::string payloadFor(const std::string &type)
    {
        const auto valid = validPayload(type);
        switch (pick(10)) {
        case 0:
            return randomBytes(40);
        case 1:
            return valid.substr(0, pick(valid.size() + 1)); // cut short
        case 2:
            return validPayload(kTypes[pick(kTypes.size())]); // another type's payload
        default:
            return valid;
        }
    }

    std::mt19937 _rng;
};

// True for an answer or one of the three expected failures. A request still pending, or failed
// with any other exception type, gives false, so call finished() first.
bool ended(const auto &outcome)
{
    return outcome->value || outcome->template failedWith<ApiException>() ||
           outcome->template failedWith<WsTimeoutException>() ||
           outcome->template failedWith<WsDisconnectedException>();
}

TEST(WsHostile, RandomFramesNeverCrashNorLeaveRequestsHanging)
{
    int events = 0;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        // The short ack timeout ends the requests that no random frame happens to answer.
        ClientHarness h(150ms);
        h.server.autoAck = false;
        h.server.confirmRecalls = false;
        HostileServer hostile(seed);
        auto *c = h.client.get();
        QObject::connect(c, &WsClient::pushes, c, [&] { ++events; });
        QObject::connect(c, &WsClient::recalls, c, [&] { ++events; });
        QObject::connect(c, &WsClient::callEvents, c, [&] { ++events; });
        h.client->start();

        for (int round = 0; round < 3; ++round) {
            // Both ends are checked because the previous round may have dropped the connection,
            // and one side can notice that later than the other.
            ASSERT_TRUE(waitUntil(
                [&] { return h.client->state() == WsState::ready && h.server.isConnected(); }));
            std::vector<std::shared_ptr<Outcome<im::v1::MsgAck>>> sends;
            std::vector<std::shared_ptr<Outcome<std::monostate>>> recalls;
            const auto before = h.server.received.size();
            for (int i = 0; i < 3; ++i) {
                sends.push_back(launch(h.client->sendMessage("c1", "cm", 1, "{}")));
                recalls.push_back(launch(h.client->sendRecall("c1", "m1")));
            }
            // Three sends and three recalls make six frames. The exact count holds because the
            // harness pings only every 25 s by default.
            ASSERT_TRUE(waitUntil([&] { return h.server.received.size() == before + 6; }));
            std::vector<std::string> ids;
            // The list covers all frames so far, so from the second round on it also holds ids of
            // requests that have already ended.
            for (const auto &r : h.server.received)
                ids.push_back(r.envelope.requestid());
            for (int i = 0; i < 40; ++i)
                h.server.send(hostile.nextFrame(ids));
            if (hostile.pick(4) == 0)
                h.server.sendText(QStringLiteral("hello"));

            // Every request ends: answered, refused, timed out or cut off.
            for (const auto &s : sends) {
                ASSERT_TRUE(finished(s));
                EXPECT_TRUE(ended(s)) << s->errorText();
            }
            for (const auto &r : recalls) {
                ASSERT_TRUE(finished(r));
                EXPECT_TRUE(ended(r)) << r->errorText();
            }
            if (hostile.pick(3) == 0)
                h.server.drop();
        }
        // And the client still works.
        h.server.autoAck = true;
        // A new connection separates this last exchange from whatever the bursts left behind.
        h.server.drop();
        ASSERT_TRUE(waitUntil(
            [&] { return h.client->state() == WsState::ready && h.server.isConnected(); }));
        auto ack = runTask(h.client->sendMessage("c1", "cm-last", 1, "{}"));
        EXPECT_EQ(ack.clientmsgid(), "cm-last");
    }
    EXPECT_GT(events, 0); // the bursts reached the dispatch, not only the decoder
}

TEST(WsHostile, OversizedMessageEndsTheConnection)
{
    ClientHarness h;
    ASSERT_TRUE(h.startReady());
    // A second connection shows that the client lost the first one over this message and came back
    // by itself, after exactly one back-off.
    h.server.send(WsFixture::frame("msg.push", std::string(17 * 1024 * 1024, 'x')));
    ASSERT_TRUE(waitUntil([&] { return h.server.connections() == 2; }));
    ASSERT_TRUE(h.waitState(WsState::ready));
    EXPECT_EQ(h.count(WsState::backoff), 1);
}

} // namespace
