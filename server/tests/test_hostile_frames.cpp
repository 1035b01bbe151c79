// Hostile channel frames: deep or oversized JSON in call signals and message content, unknown
// keys and garbage. The server (a child process) must refuse them and keep serving everyone.
#include "server_test_support.h"

#include "im/v1/error.pb.h"
#include "im/v1/message.pb.h"

#include <gtest/gtest.h>

using namespace wexa::servertest;
using wexa::testing::ServerProcess;

namespace
{

// Starts a server of its own for each test, signs in two accounts over channels and sends
// malformed, overly deep or oversized frames from one of them. Builders make the JSON payloads at
// a chosen depth, and the fixture wraps them in an otherwise valid call signal or message, so that
// a refusal is due to the part under test. Each test ends with a round trip: a ping, a message
// acknowledged to the sender and its push at the other account. Channels keep what they receive
// until a wait takes it, so a test must take the pushes it causes before that last check.
std::string nested(std::size_t levels)
{
    std::string out;
    for (std::size_t i = 0; i < levels; ++i)
        out += "{\"a\":";
    // The number is the innermost value and adds no level: nested(2) gives {"a":{"a":1}}.
    out += "1";
    out.append(levels, '}');
    return out;
}

// Brackets with nothing inside, two bytes per level: arrays(3) gives [[[]]]. 40,000 levels take
// 80,000 bytes.
std::string arrays(std::size_t levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

class HostileFramesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests can use both
        // channels without checking them.
        ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
        alice = registerAccount(api);
        bob = registerAccount(api);
        direct = directConversation(api, alice, bob);
        a = std::make_unique<Channel>(server.wsUrl());
        b = std::make_unique<Channel>(server.wsUrl());
        ASSERT_TRUE(a->authenticate(alice.access));
        ASSERT_TRUE(b->authenticate(bob.access));
    }
    // A missing answer becomes -1, which equals none of the expected codes, so a timed-out wait
    // fails the comparison instead of dereferencing an empty optional.
    static int errorCode(const std::optional<Envelope> &e)
    {
        return e ? payloadOf<im::v1::Error>(*e).code() : -1;
    }
    // The extra text goes in just before the closing brace, so it must be empty or begin with a
    // comma.
    std::string signal(const std::string &extra) const
    {
        return R"({"conversation_id":")" + direct + R"(","to_user_id":")" + bob.id +
               R"(","call_id":"c1")" + extra + "}";
    }
    // The outer object is itself one level, hence the minus one: content(33) wraps nested(32).
    // Levels must be at least 1, since 0 would wrap around to a huge size.
    std::string content(std::size_t levels) const
    {
        return R"({"text":"x","extra":)" + nested(levels - 1) + "}";
    }
    void expectStillServing()
    {
        ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
        EXPECT_EQ(api.get("/v1/ping").code(), 0);
        // The counter gives each check a new client id, so a second call in one test is not taken
        // for a resend of the first message.
        const auto id = a->sendMessage(direct, "alive-" + std::to_string(++_sent), "alive");
        EXPECT_TRUE(a->waitForType("msg.ack", id));
        EXPECT_TRUE(b->waitForType("msg.push"));
    }

    // Declared before the members that use it: the Api reads its URL during construction, and the
    // channels are destroyed before the server stops.
    ServerProcess server;
    Api api{server.baseUrl()};
    Account alice, bob;
    std::string direct;
    std::unique_ptr<Channel> a, b;

private:
    int _sent = 0;
};

TEST_F(HostileFramesTest, DeepOrOversizedJsonIsRefusedAndTheServerKeepsServing)
{
    // The last two rows pin the depth limit for content from both sides: 33 levels are refused, 32
    // are accepted.
    struct Case {
        const char *what;
        std::string type;
        std::string payload; // JSON for call signals, message content for msg.send
        int expect;          // error code; 0: accepted
    } cases[] = {
        {"call.invite nested 100,000 levels", "call.invite", signal(R"(,"sdp":)" + arrays(100000)),
         40001},
        {"call.ice nested 40,000 arrays", "call.ice", signal(R"(,"candidate":)" + arrays(40000)),
         40001},
        {"call.invite over 64 KiB", "call.invite",
         signal(R"(,"sdp":{"type":"offer","sdp":")" + std::string(70000, 'v') + "\"}"), 40001},
        {"call.hangup that is not an object", "call.hangup", "[1,2,3]", 40001},
        {"content nested 15,000 levels", "msg.send", R"({"a":)" + arrays(15000) + "}", 20018},
        {"content nested 33 levels", "msg.send", content(33), 20018},
        {"content nested 32 levels", "msg.send", content(32), 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::string id;
        if (c.type == "msg.send") {
            im::v1::MsgSend send;
            send.mutable_msg()->set_conversationid(direct);
            send.mutable_msg()->set_clientmsgid("deep-" + std::to_string(++n));
            send.mutable_msg()->set_type(1);
            send.mutable_msg()->set_content(c.payload);
            id = a->send("msg.send", send.SerializeAsString());
        } else {
            id = a->send(c.type, c.payload);
        }
        if (c.expect == 0) {
            EXPECT_TRUE(a->waitForType("msg.ack", id)) << c.what;
            // Takes this push off b's queue; left there, it would satisfy the wait in
            // expectStillServing in place of the push meant for it.
            EXPECT_TRUE(b->waitForType("msg.push")) << c.what;
        } else {
            EXPECT_EQ(errorCode(a->waitForType("error", id)), c.expect) << c.what;
        }
        // Checked after each case, so that a crash is reported under the frame that caused it.
        ASSERT_TRUE(server.isRunning()) << c.what << "\n" << server.output().toStdString();
    }
    EXPECT_EQ(b->countOf("call.invite") + b->countOf("call.ice"), 0);
    expectStillServing();
}

TEST_F(HostileFramesTest, CallSignalsCarryOnlyTheKnownKeys)
{
    a->send("call.invite",
            signal(R"(,"call_type":"video","sdp":{"type":"offer","sdp":"v=0","x":{"y":1}},)"
                   R"("from_user_id":"forged","admin":true,"blob":[1,2,3])"));
    const auto invite = b->waitForType("call.invite");
    ASSERT_TRUE(invite);
    const auto body = Json::parse(invite->payload());
    // Compares the whole object, so one surplus key fails it. The nested "x", "admin" and "blob"
    // are gone, and the forged sender has been replaced by alice's id.
    EXPECT_EQ(body, (Json{{"conversation_id", direct},
                          {"to_user_id", bob.id},
                          {"call_id", "c1"},
                          {"call_type", "video"},
                          {"sdp", {{"type", "offer"}, {"sdp", "v=0"}}},
                          {"from_user_id", alice.id}}));

    a->send("call.ice", signal(R"(,"candidate":{"candidate":"candidate:1 1 udp 1 h 9 typ host",)"
                               R"("sdp_mid":null,"sdp_mline_index":0,"junk":"j"})"));
    const auto ice = b->waitForType("call.ice");
    ASSERT_TRUE(ice);
    // A null under a known key is kept as null, while the unknown "junk" is dropped.
    EXPECT_EQ(Json::parse(ice->payload())["candidate"],
              (Json{{"candidate", "candidate:1 1 udp 1 h 9 typ host"},
                    {"sdp_mid", nullptr},
                    {"sdp_mline_index", 0}}));
    expectStillServing();
}

TEST_F(HostileFramesTest, GarbageClosesOnlyItsOwnConnection)
{
    const QByteArray garbage[] = {
        QByteArray("\xff\xff\xff\xff", 4),
        QByteArray("\x12\x05"
                   "hello\x2a\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01",
                   17),
    };
    for (const auto &bytes : garbage) {
        Channel hostile(server.wsUrl());
        // Signed in as alice, who also holds channel a. The final check sends through a, so it
        // shows that the connection was closed and not the whole account.
        ASSERT_TRUE(hostile.authenticate(alice.access));
        hostile.sendRawBinary(bytes);
        EXPECT_TRUE(hostile.waitClosed());
    }
    expectStillServing();
}

} // namespace
