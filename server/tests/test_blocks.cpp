// Blocks and presence: a block covers messages, friend requests, presence, typing, calls and
// group adds; presence reaches friends and members of conversations one has written in.
#include "server_test_support.h"

#include "im/v1/error.pb.h"
#include "im/v1/message.pb.h"

#include <gtest/gtest.h>

using namespace wexa::servertest;
using wexa::testing::ServerProcess;

namespace
{

class BlocksTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = new ServerProcess(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->isRunning()) << server->output().toStdString();
        alice = registerAccount(api);
        bob = registerAccount(api);
        direct = directConversation(api, alice, bob);
    }
    std::unique_ptr<Channel> connect(const Account &who)
    {
        auto channel = std::make_unique<Channel>(server->wsUrl());
        EXPECT_TRUE(channel->authenticate(who.access));
        return channel;
    }
    static int errorCode(const std::optional<Envelope> &e)
    {
        return e ? payloadOf<im::v1::Error>(*e).code() : -1;
    }
    static std::function<bool(const Envelope &)> presenceOf(const std::string &user, bool online)
    {
        return [user, online](const Envelope &e) {
            if (e.type() != "presence")
                return false;
            const auto p = payloadOf<im::v1::Presence>(e);
            return p.userid() == user && p.online() == online;
        };
    }
    static int presenceCount(Channel &c, const std::string &user)
    {
        int n = 0;
        while (c.waitFor(presenceOf(user, true), 0) || c.waitFor(presenceOf(user, false), 0))
            ++n;
        return n;
    }
    void say(Channel &channel, const std::string &conversation, const std::string &clientId)
    {
        ASSERT_TRUE(
            channel.waitForType("msg.ack", channel.sendMessage(conversation, clientId, "hi")));
    }
    int block(const Account &who, const Account &whom)
    {
        return api.post("/v1/blocks", Json{{"user_id", whom.id}}, who.access).code();
    }

    static ServerProcess *server;
    Api api{server->baseUrl()};
    Account alice, bob;
    std::string direct;
};
ServerProcess *BlocksTest::server = nullptr;

TEST_F(BlocksTest, ABlockCoversEveryWayToReachTheBlocker)
{
    auto a = connect(alice);
    say(*a, direct, "a-1");
    // Bob comes online after Alice wrote to him: he learns that she is online.
    auto b = connect(bob);
    ASSERT_TRUE(b->waitFor(presenceOf(alice.id, true)));
    say(*b, direct, "b-1");
    ASSERT_EQ(block(alice, bob), 0);
    // The blocked user sees the blocker go offline at once.
    EXPECT_TRUE(b->waitFor(presenceOf(alice.id, false)));

    const Json call{{"conversation_id", direct}, {"to_user_id", alice.id}, {"call_id", "k1"}};
    const Json callBack{{"conversation_id", direct}, {"to_user_id", bob.id}, {"call_id", "k2"}};
    im::v1::Typing typing;
    typing.set_conversationid(direct);
    struct Case {
        const char *what;
        std::function<int()> attempt; // the refusal code; 0 when nothing was refused
    } cases[] = {
        {"message",
         [&] { return errorCode(b->waitForType("error", b->sendMessage(direct, "b-2", "x"))); }},
        {"friend request",
         [&] {
             return api.post("/v1/friends/requests", Json{{"to_wexa_no", alice.wexaNo}}, bob.access)
                 .code();
         }},
        {"call.invite to the blocker",
         [&] { return errorCode(b->waitForType("error", b->send("call.invite", call.dump()))); }},
        {"call.invite from the blocker",
         [&] {
             return errorCode(a->waitForType("error", a->send("call.invite", callBack.dump())));
         }},
        {"call.ice to the blocker",
         [&] { return errorCode(b->waitForType("error", b->send("call.ice", call.dump()))); }},
        {"new group with the blocker",
         [&] {
             return api
                 .post("/v1/conversations", Json{{"type", "group"}, {"member_ids", {alice.id}}},
                       bob.access)
                 .code();
         }},
        {"adding the blocker to a group",
         [&] {
             const auto group = api.post("/v1/conversations", Json{{"type", "group"}}, bob.access);
             return api
                 .post(QString::fromStdString("/v1/groups/" +
                                              group.data()["id"].get<std::string>() + "/members"),
                       Json{{"add", {alice.id}}, {"remove", Json::array()}}, bob.access)
                 .code();
         }},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.attempt(), 20017) << c.what;

    // Typing is dropped silently; the blocker's own typing still reaches the blocked user.
    b->send("typing", typing.SerializeAsString());
    EXPECT_EQ(errorCode(b->waitForType("error", b->sendMessage(direct, "b-3", "x"))), 20017);
    a->send("typing", typing.SerializeAsString());
    EXPECT_TRUE(b->waitForType("typing"));
    say(*a, direct, "a-2"); // anything sent to Alice before this has arrived
    EXPECT_EQ(a->countOf("typing"), 0);
    EXPECT_EQ(a->countOf("call.invite") + a->countOf("call.ice") + b->countOf("call.invite"), 0);

    // A blocked user who reconnects is not told the blocker is online, nor the reverse.
    b = connect(bob);
    a.reset();
    a = connect(alice);
    say(*a, direct, "a-3");
    EXPECT_TRUE(b->waitForType("msg.push"));
    EXPECT_EQ(presenceCount(*b, alice.id), 0);
}

TEST_F(BlocksTest, PresenceNeedsFriendshipOrWordsWritten)
{
    const auto carol = registerAccount(api);
    const auto dave = registerAccount(api);
    // Carol opens a conversation with Alice only to watch her: she learns nothing.
    const auto watching = directConversation(api, carol, alice);
    auto c = connect(carol);
    auto a = connect(alice);
    auto b = connect(bob);
    // Alice has written to nobody yet: Bob, with an open conversation, sees nothing either.
    say(*b, direct, "b-1");
    EXPECT_TRUE(a->waitForType("msg.push"));
    a.reset();
    a = connect(alice);
    say(*a, direct, "a-1"); // now Alice has written to Bob
    EXPECT_TRUE(b->waitForType("msg.push"));
    a.reset();
    EXPECT_TRUE(b->waitFor(presenceOf(alice.id, false)));
    a = connect(alice);
    EXPECT_TRUE(b->waitFor(presenceOf(alice.id, true)));
    // Alice learns Bob is online: he has written to her.
    EXPECT_TRUE(a->waitFor(presenceOf(bob.id, true)));

    // Friends see each other without a word.
    ASSERT_EQ(
        api.post("/v1/friends/requests", Json{{"to_wexa_no", alice.wexaNo}}, dave.access).code(),
        0);
    const auto requests = api.get("/v1/friends/requests", alice.access).data()["requests"];
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(api.post(QString::fromStdString("/v1/friends/requests/" +
                                              requests[0]["id"].get<std::string>() + "/accept"),
                       Json::object(), alice.access)
                  .code(),
              0);
    auto d = connect(dave);
    EXPECT_TRUE(d->waitFor(presenceOf(alice.id, true)));
    EXPECT_TRUE(a->waitFor(presenceOf(dave.id, true)));

    say(*c, watching, "c-1"); // anything sent to Carol before this has arrived
    EXPECT_EQ(presenceCount(*c, alice.id), 0) << "a stranger tracked Alice";
}

} // namespace
