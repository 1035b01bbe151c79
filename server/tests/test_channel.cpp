// The real-time channel: authentication, send/ack/push, read marks, recalls, typing,
// presence, call signalling and robustness, against a real server.
#include "run_task.h"
#include "server_test_support.h"

#include "im/v1/auth.pb.h"
#include "im/v1/error.pb.h"
#include "im/v1/message.pb.h"

#include <QElapsedTimer>
#include <QFile>

#include <set>

#include <gtest/gtest.h>

using namespace wexa::servertest;
using wexa::testing::ServerProcess;

namespace
{

// Drives the real-time channel over WebSocket connections to a real server and checks what each
// side receives, with the HTTP API used to set up accounts and to read back what was stored.
// ChannelTest shares one server but registers a new alice and bob with an empty direct
// conversation for each test, so sequence numbers start at 1 every time. Tests that kill the
// server or need special options start their own process. To prove that something did not arrive,
// a test sends a later frame, waits for it, and then looks at what came before.
class ChannelTest : public ::testing::Test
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
        // The offset acts on the server that all tests share, so it is cleared before the accounts
        // are made and again in TearDown(), which runs even when a test fails halfway.
        api.setClockOffset(0);
        alice = registerAccount(api, "alice-pc");
        bob = registerAccount(api, "bob-pc");
        direct = directConversation(api, alice, bob);
    }
    void TearDown() override { api.setClockOffset(0); }

    // Signs in before returning. A refused sign-in is reported but the channel is still handed
    // over, so the waits that follow in the test fail too.
    std::unique_ptr<Channel> connect(const Account &who)
    {
        auto channel = std::make_unique<Channel>(server->wsUrl());
        EXPECT_TRUE(channel->authenticate(who.access));
        return channel;
    }
    // -1 stands for no envelope in time, so a missing refusal fails the comparison instead of
    // reading an empty optional.
    static int errorCode(const std::optional<Envelope> &e)
    {
        return e ? payloadOf<im::v1::Error>(*e).code() : -1;
    }

    static ServerProcess *server;
    Api api{server->baseUrl()};
    Account alice, bob;
    std::string direct;
};
ServerProcess *ChannelTest::server = nullptr;

// The second argument says whether the client offers the subprotocol; the only difference between
// the two connections is that flag.
TEST_F(ChannelTest, RefusesConnectionsWithoutTheSubprotocol)
{
    Channel without(server->wsUrl(), false);
    EXPECT_FALSE(without.isOpen());
    Channel with(server->wsUrl(), true);
    EXPECT_TRUE(with.isOpen());
}

// Uses Channel directly instead of connect(), because the frames before and during authentication
// are what is tested.
TEST_F(ChannelTest, AuthenticatesWithTheAccessToken)
{
    Channel refused(server->wsUrl());
    im::v1::AuthRequest bad;
    bad.set_accesstoken("not-a-token");
    const auto id = refused.send("auth.req", bad.SerializeAsString());
    const auto error = refused.waitForType("error");
    ASSERT_TRUE(error);
    // The error carries the id of the auth.req it answers, so a client can match it; after it the
    // server closes the connection.
    EXPECT_EQ(error->requestid(), id);
    EXPECT_EQ(payloadOf<im::v1::Error>(*error).code(), 10001);
    EXPECT_TRUE(refused.waitClosed());

    Channel channel(server->wsUrl());
    // Nothing but auth.req counts before authentication.
    const auto early = channel.sendMessage(direct, "early-1", "too early");
    im::v1::AuthRequest good;
    good.set_accesstoken(alice.access);
    const auto authId = channel.send("auth.req", good.SerializeAsString());
    // Waiting by request id ties the response to this auth.req and not to the message sent too
    // early.
    const auto resp = channel.waitForType("auth.resp", authId);
    ASSERT_TRUE(resp);
    EXPECT_EQ(payloadOf<im::v1::AuthResponse>(*resp).userid(), alice.id);
    EXPECT_EQ(payloadOf<im::v1::AuthResponse>(*resp).wexano(), alice.wexaNo);
    const auto later = channel.sendMessage(direct, "later-1", "after auth");
    ASSERT_TRUE(channel.waitForType("msg.ack", later));
    // Frames are answered in order, so once the later message is acknowledged, an answer to the
    // early one would be here as well. The wait above took its own acknowledgement out, hence 0.
    EXPECT_EQ(channel.countOf("msg.ack"), 0) << "a frame before auth.resp was answered";
    (void)early;
}

// Three connections: alice's sending one, her second device and bob. The last two must get the
// push, the first only the acknowledgement.
TEST_F(ChannelTest, SendIsAcknowledgedAndPushedToEveryDeviceOnce)
{
    const auto aliceLaptop = login(api, alice.phone, alice.password, "alice-laptop");
    auto a1 = connect(alice);
    auto a2 = connect(aliceLaptop);
    auto b = connect(bob);

    const auto req = a1->sendMessage(direct, "cm-1", "你好");
    const auto ack = a1->waitForType("msg.ack", req);
    ASSERT_TRUE(ack);
    const auto a = payloadOf<im::v1::MsgAck>(*ack);
    EXPECT_EQ(a.clientmsgid(), "cm-1");
    // The first message of a new conversation has number 1; bob and the laptop must see the same
    // number and message id as the sender.
    EXPECT_EQ(a.seq(), 1u);
    EXPECT_FALSE(a.msgid().empty());
    EXPECT_GT(a.serverts(), 0);

    for (auto *receiver : {b.get(), a2.get()}) {
        const auto push = receiver->waitForType("msg.push");
        ASSERT_TRUE(push);
        const auto msg = payloadOf<im::v1::MsgPush>(*push).msg();
        EXPECT_EQ(msg.msgid(), a.msgid());
        EXPECT_EQ(msg.senderid(), alice.id);
        EXPECT_EQ(msg.conversationid(), direct);
        EXPECT_EQ(msg.clientmsgid(), "cm-1");
        EXPECT_EQ(msg.seq(), 1u);
        EXPECT_EQ(Json::parse(msg.content())["text"], "你好");
    }

    // A resend gets the first acknowledgement again and is not pushed again.
    const auto again = a1->sendMessage(direct, "cm-1", "你好");
    const auto ack2 = a1->waitForType("msg.ack", again);
    ASSERT_TRUE(ack2);
    EXPECT_EQ(payloadOf<im::v1::MsgAck>(*ack2).msgid(), a.msgid());
    EXPECT_EQ(payloadOf<im::v1::MsgAck>(*ack2).seq(), 1u);
    // Serves as a marker: had the resend been pushed, bob's next push would be cm-1. Its number 2
    // also shows that the resend used none up.
    a1->sendMessage(direct, "cm-2", "second");
    const auto next = b->waitForType("msg.push");
    ASSERT_TRUE(next);
    EXPECT_EQ(payloadOf<im::v1::MsgPush>(*next).msg().clientmsgid(), "cm-2");
    EXPECT_EQ(payloadOf<im::v1::MsgPush>(*next).msg().seq(), 2u);
    EXPECT_EQ(a1->countOf("msg.push"), 0) << "the sending connection got its own push";
}

// Each row breaks one thing in a send and expects the error to carry that send's request id.
TEST_F(ChannelTest, InvalidMessagesAreRefusedWithTheirRequestId)
{
    auto a = connect(alice);
    const auto carol = registerAccount(api);
    auto c = connect(carol);

    // A stranger's conversation and one that does not exist give the same 20001, so an outsider
    // cannot find out which ids are real. Faults of the message itself give 20018.
    struct Case {
        const char *what;
        Channel *channel;
        std::string conversation, clientId, content;
        int type;
        int expect;
    } cases[] = {
        {"not a member", c.get(), direct, "x-1", R"({"text":"hi"})", 1, 20001},
        {"unknown conversation", a.get(), "cmissing", "x-2", R"({"text":"hi"})", 1, 20001},
        {"unknown type", a.get(), direct, "x-3", R"({"text":"hi"})", 9, 20018},
        {"content not an object", a.get(), direct, "x-4", R"("hi")", 1, 20018},
        {"content not JSON", a.get(), direct, "x-5", "hi", 1, 20018},
        {"empty client id", a.get(), direct, "", R"({"text":"hi"})", 1, 20018},
        {"content too large", a.get(), direct, "x-6",
         R"({"text":")" + std::string(40000, 'a') + R"("})", 1, 20018},
    };
    for (auto &cs : cases) {
        // Put together by hand because the rows need content that is not a JSON object or not
        // JSON, which sendMessage() with its plain text cannot produce.
        im::v1::MsgSend send;
        send.mutable_msg()->set_conversationid(cs.conversation);
        send.mutable_msg()->set_clientmsgid(cs.clientId);
        send.mutable_msg()->set_type(cs.type);
        send.mutable_msg()->set_content(cs.content);
        const auto id = cs.channel->send("msg.send", send.SerializeAsString());
        const auto error = cs.channel->waitForType("error", id);
        EXPECT_EQ(errorCode(error), cs.expect) << cs.what;
    }
    // Nothing of that reached the conversation.
    const auto sync = api.get(
        QString::fromStdString("/v1/sync?conversation_id=" + direct + "&after_seq=0&limit=200"),
        alice.access);
    // Read through alice, a member, so an empty list means nothing was stored and not that access
    // was refused.
    EXPECT_TRUE(sync.data()["messages"].empty());
}

// carol is signed in correctly but is not in the conversation; each way in, by channel or HTTP,
// must give the same 20001.
TEST_F(ChannelTest, NonMembersCannotSyncReadRecallOrType)
{
    const auto carol = registerAccount(api);
    auto c = connect(carol);
    EXPECT_EQ(api.get(QString::fromStdString("/v1/sync?conversation_id=" + direct +
                                             "&after_seq=0&limit=200"),
                      carol.access)
                  .code(),
              20001);
    im::v1::MsgRead read;
    read.set_conversationid(direct);
    read.set_seq(1);
    EXPECT_EQ(errorCode(c->waitForType("error", c->send("msg.read", read.SerializeAsString()))),
              20001);
    im::v1::Typing typing;
    typing.set_conversationid(direct);
    EXPECT_EQ(errorCode(c->waitForType("error", c->send("typing", typing.SerializeAsString()))),
              20001);
    im::v1::MsgRecall recall;
    recall.set_conversationid(direct);
    // No such message exists, so 20001 shows that membership is checked before the message is
    // looked up. The report below works the same way.
    recall.set_msgid("m0");
    EXPECT_EQ(errorCode(c->waitForType("error", c->send("msg.recall", recall.SerializeAsString()))),
              20001);
    EXPECT_EQ(api.post("/v1/reports",
                       Json{{"conversation_id", direct}, {"msg_id", "m0"}, {"reason", "spam"}},
                       carol.access)
                  .code(),
              20001);
}

// bob blocks alice, so it is her send that fails. Lifting the block must take effect on her open
// connection without a new sign-in.
TEST_F(ChannelTest, BlockedSenderIsRefused)
{
    auto a = connect(alice);
    ASSERT_EQ(api.post("/v1/blocks", Json{{"user_id", alice.id}}, bob.access).code(), 0);
    EXPECT_EQ(errorCode(a->waitForType("error", a->sendMessage(direct, "b-1", "hi"))), 20017);
    ASSERT_EQ(api.call("DELETE", QString::fromStdString("/v1/blocks/" + alice.id), std::nullopt,
                       bob.access)
                  .code(),
              0);
    EXPECT_TRUE(a->waitForType("msg.ack", a->sendMessage(direct, "b-2", "hi again")));
}

TEST_F(ChannelTest, SyncPagesBySequenceNumber)
{
    auto a = connect(alice);
    std::string last;
    // 201 messages, one more than the largest page. They are sent without waiting in between; the
    // acknowledgement of the last one implies the others are done, since answers keep the order of
    // requests.
    for (int i = 1; i <= 201; ++i)
        last = a->sendMessage(direct, "page-" + std::to_string(i), "n" + std::to_string(i));
    ASSERT_TRUE(a->waitForType("msg.ack", last, 30000));

    // after_seq is exclusive: after 200 the page starts with 201, and after 201 it is empty.
    auto page = [&](std::int64_t after, int limit) {
        return api
            .get(QString::fromStdString("/v1/sync?conversation_id=" + direct + "&after_seq=" +
                                        std::to_string(after) + "&limit=" + std::to_string(limit)),
                 bob.access)
            .data()["messages"];
    };
    const auto first = page(0, 200);
    ASSERT_EQ(first.size(), 200u);
    EXPECT_EQ(first[0]["seq"], 1);
    EXPECT_EQ(first[0]["sender_id"], alice.id);
    EXPECT_EQ(first[0]["client_msg_id"], "page-1");
    EXPECT_EQ(first[0]["content"]["text"], "n1");
    EXPECT_EQ(first[199]["seq"], 200);
    const auto second = page(200, 200);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["seq"], 201);
    EXPECT_TRUE(page(201, 200).empty());
    EXPECT_EQ(page(10, 3).size(), 3u);
    // A limit over 200 is refused, not quietly cut to 200, so a client cannot mistake a shortened
    // page for the end.
    EXPECT_EQ(api.get(QString::fromStdString("/v1/sync?conversation_id=" + direct +
                                             "&after_seq=0&limit=201"),
                      bob.access)
                  .code(),
              40001);

    // The list is read as bob, who has marked nothing as read: last_msg_seq is 201 and read_seq 0,
    // which makes 201 unread messages.
    const auto list = api.get("/v1/conversations", bob.access).data()["conversations"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], direct);
    EXPECT_EQ(list[0]["type"], "direct");
    EXPECT_EQ(list[0]["last_msg_seq"], 201);
    EXPECT_EQ(list[0]["read_seq"], 0);
    EXPECT_EQ(list[0]["last_message"]["content"]["text"], "n201");
    EXPECT_EQ(list[0]["members"].size(), 2u);
}

// Two server processes on one database number one conversation's messages: every
// acknowledged message has its own seq, and together they are 1..n.
TEST_F(ChannelTest, TwoServersNumberOneConversationWithoutGapsOrRepeats)
{
    // An empty database name means the server runs on SQLite, where a second process cannot join
    // in.
    if (server->database().isEmpty())
        GTEST_SKIP() << "two servers share a PostgreSQL database; the SQLite variant runs one";
    ServerProcess second(*server, {});
    ASSERT_TRUE(second.isRunning()) << second.output().toStdString();
    auto a = connect(alice);
    Channel b(second.wsUrl());
    ASSERT_TRUE(b.authenticate(bob.access));
    // Two times 60 is 120 messages, which still fits one sync page of 200 at the end.
    constexpr int kEach = 60;
    std::vector<std::string> fromA, fromB;
    // Neither side waits for an answer, so both servers are assigning numbers at the same time.
    for (int i = 0; i < kEach; ++i) {
        fromA.push_back(a->sendMessage(direct, "a-" + std::to_string(i), "a"));
        fromB.push_back(b.sendMessage(direct, "b-" + std::to_string(i), "b"));
    }
    std::set<std::uint64_t> seqs;
    // An ASSERT inside a lambda leaves only the lambda, so the size check after both calls is what
    // stops the test if an acknowledgement is missing.
    auto collect = [&seqs](Channel &channel, const std::vector<std::string> &requests) {
        for (const auto &id : requests) {
            const auto ack = channel.waitForType("msg.ack", id, 30000);
            ASSERT_TRUE(ack) << "no acknowledgement of " << id;
            EXPECT_TRUE(seqs.insert(payloadOf<im::v1::MsgAck>(*ack).seq()).second)
                << "seq given twice";
        }
    };
    collect(*a, fromA);
    collect(b, fromB);
    // 120 different numbers with a smallest of 1 and a largest of 120 leave no room for a gap or a
    // repeat.
    ASSERT_EQ(seqs.size(), std::size_t(2 * kEach));
    EXPECT_EQ(*seqs.begin(), 1u);
    EXPECT_EQ(*seqs.rbegin(), std::uint64_t(2 * kEach)) << "a gap in the numbering";
    // alice's messages went through the first server, but she reads through the second, which must
    // know her token and both halves of the conversation.
    const auto synced = Api(second.baseUrl())
                            .get(QString::fromStdString("/v1/sync?conversation_id=" + direct +
                                                        "&after_seq=0&limit=200"),
                                 alice.access)
                            .data()["messages"];
    ASSERT_EQ(synced.size(), std::size_t(2 * kEach));
    for (std::size_t i = 0; i < synced.size(); ++i)
        EXPECT_EQ(synced[i]["seq"], i + 1);
}

TEST_F(ChannelTest, ReadMarksAreStoredAndRelayed)
{
    auto a = connect(alice);
    auto b = connect(bob);
    a->sendMessage(direct, "r-1", "one");
    // Waits for the second message to be stored; otherwise the highest allowed read mark would
    // still be open when bob sends his.
    ASSERT_TRUE(a->waitForType("msg.ack", a->sendMessage(direct, "r-2", "two")));

    // bob sends the mark and alice's channel waits for the relay, so the value returned is the one
    // the server settled on, not the one bob sent.
    auto read = [&](std::uint64_t seq) {
        im::v1::MsgRead r;
        r.set_conversationid(direct);
        r.set_seq(seq);
        b->send("msg.read", r.SerializeAsString());
        return a->waitForType("msg.read");
    };
    auto relayed = read(1);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(payloadOf<im::v1::MsgRead>(*relayed).readerid(), bob.id);
    EXPECT_EQ(payloadOf<im::v1::MsgRead>(*relayed).seq(), 1u);
    // Never past the last message, never backwards.
    relayed = read(99);
    // There are two messages, so 99 is cut to 2. The later mark of 1 is relayed as 2 as well,
    // since the stored mark only moves forward.
    EXPECT_EQ(payloadOf<im::v1::MsgRead>(*relayed).seq(), 2u);
    relayed = read(1);
    EXPECT_EQ(payloadOf<im::v1::MsgRead>(*relayed).seq(), 2u);
    // The mark appears twice, once as the caller's own read_seq and once in the member entry that
    // other people use to show a message as read.
    const auto list = api.get("/v1/conversations", bob.access).data()["conversations"];
    EXPECT_EQ(list[0]["read_seq"], 2);
    for (const auto &m : list[0]["members"]) {
        if (m["user_id"] == bob.id) {
            EXPECT_EQ(m["read_seq"], 2);
        }
    }
}

// Covers who may recall, what is left of the message, and the time limit.
TEST_F(ChannelTest, RecallBySenderWithinTwoMinutes)
{
    auto a = connect(alice);
    auto b = connect(bob);
    const auto ack = a->waitForType("msg.ack", a->sendMessage(direct, "rc-1", "oops"));
    ASSERT_TRUE(ack);
    const auto msgId = payloadOf<im::v1::MsgAck>(*ack).msgid();

    im::v1::MsgRecall recall;
    recall.set_conversationid(direct);
    recall.set_msgid(msgId);
    // Only the sender may recall.
    EXPECT_EQ(errorCode(b->waitForType("error", b->send("msg.recall", recall.SerializeAsString()))),
              20004);
    // bob's refused attempt must not have changed the message, or this recall by its sender would
    // have nothing to do.
    const auto id = a->send("msg.recall", recall.SerializeAsString());
    const auto confirmed = a->waitForType("msg.recall", id);
    ASSERT_TRUE(confirmed);
    // The request left the operator empty; the server fills it in from the connection that sent
    // it.
    EXPECT_EQ(payloadOf<im::v1::MsgRecall>(*confirmed).operatorid(), alice.id);
    const auto relayed = b->waitForType("msg.recall");
    ASSERT_TRUE(relayed);
    EXPECT_EQ(payloadOf<im::v1::MsgRecall>(*relayed).msgid(), msgId);
    EXPECT_GT(payloadOf<im::v1::MsgRecall>(*relayed).ts(), 0);
    const auto synced = api.get(QString::fromStdString("/v1/sync?conversation_id=" + direct +
                                                       "&after_seq=0&limit=200"),
                                bob.access)
                            .data()["messages"];
    // The message keeps its place in the sequence with state 1 and an empty content, so clients
    // see no gap where it was.
    EXPECT_EQ(synced[0]["state"], 1);
    EXPECT_EQ(synced[0]["content"], Json::object()) << "a recalled text stayed readable";

    // Two minutes later it is too late.
    const auto late = a->waitForType("msg.ack", a->sendMessage(direct, "rc-2", "keep"));
    ASSERT_TRUE(late);
    // Moves the server's clock on by 121,000 ms, one second past the limit, instead of waiting two
    // minutes. TearDown() sets it back for the next test.
    api.setClockOffset(2 * 60 * 1000 + 1000);
    recall.set_msgid(payloadOf<im::v1::MsgAck>(*late).msgid());
    const auto tooLate = a->send("msg.recall", recall.SerializeAsString());
    // alice is the sender, so the refusal is about time, 20003, and not the 20004 bob got.
    EXPECT_EQ(errorCode(a->waitForType("error", tooLate)), 20003);
}

TEST_F(ChannelTest, TypingIsRelayedToTheOtherMembers)
{
    auto a = connect(alice);
    auto b = connect(bob);
    im::v1::Typing typing;
    typing.set_conversationid(direct);
    // A false name in the request: the server must replace it with the user of the connection, as
    // the check on alice.id shows.
    typing.set_userid("someone-else");
    a->send("typing", typing.SerializeAsString());
    const auto got = b->waitForType("typing");
    ASSERT_TRUE(got);
    EXPECT_EQ(payloadOf<im::v1::Typing>(*got).userid(), alice.id);
    EXPECT_EQ(payloadOf<im::v1::Typing>(*got).conversationid(), direct);
}

// bob stays online and watches alice come and go; her connections open and close through the
// lifetime of the Channel objects.
TEST_F(ChannelTest, PresenceFollowsTheFirstAndLastConnection)
{
    auto b = connect(bob);
    // Matches user and state together, so a waiting test skips presence frames about someone else
    // or of the opposite kind.
    auto isPresence = [](const std::string &user, bool online) {
        return [user, online](const Envelope &e) {
            if (e.type() != "presence")
                return false;
            const auto p = payloadOf<im::v1::Presence>(e);
            return p.userid() == user && p.online() == online;
        };
    };
    // Presence follows words written: both write once first.
    ASSERT_TRUE(b->waitForType("msg.ack", b->sendMessage(direct, "p-b", "hi")));
    {
        // The inner block ends this connection. Waiting for the acknowledgement first makes sure
        // alice has written to bob before she goes offline, which is what entitles him to hear
        // about it.
        auto first = connect(alice);
        ASSERT_TRUE(first->waitForType("msg.ack", first->sendMessage(direct, "p-a", "hi")));
    }
    EXPECT_TRUE(b->waitFor(isPresence(alice.id, false)));
    auto a = connect(alice);
    EXPECT_TRUE(b->waitFor(isPresence(alice.id, true)));
    // The newcomer learns who is already online.
    EXPECT_TRUE(a->waitFor(isPresence(bob.id, true)));
    // Closes alice's only connection; the offline notice is due with the last connection, not with
    // each one.
    a.reset();
    EXPECT_TRUE(b->waitFor(isPresence(alice.id, false)));
}

// Call signals carry JSON and not protobuf, and the server passes them on between the two members
// of a direct conversation.
TEST_F(ChannelTest, CallSignalsAreRelayedOnlyBetweenDirectMembers)
{
    auto a = connect(alice);
    auto b = connect(bob);
    // from_user_id is forged on purpose; the relayed copy must name alice while the session
    // description and call id pass through unchanged.
    const Json invite{{"conversation_id", direct}, {"to_user_id", bob.id},
                      {"call_id", "c1"},           {"from_user_id", "forged"},
                      {"call_type", "video"},      {"sdp", {{"type", "offer"}, {"sdp", "v=0"}}}};
    a->send("call.invite", invite.dump());
    const auto got = b->waitForType("call.invite");
    ASSERT_TRUE(got);
    const auto body = Json::parse(got->payload());
    EXPECT_EQ(body["from_user_id"], alice.id);
    EXPECT_EQ(body["sdp"]["sdp"], "v=0");
    EXPECT_EQ(body["call_id"], "c1");

    // The remaining signals travel the other way, from bob to alice, so both directions are
    // covered and each must carry bob's real id.
    for (const char *type : {"call.answer", "call.ice", "call.reject", "call.hangup"}) {
        b->send(
            type,
            Json{{"conversation_id", direct}, {"to_user_id", alice.id}, {"call_id", "c1"}}.dump());
        const auto relayed = a->waitForType(type);
        ASSERT_TRUE(relayed) << type;
        EXPECT_EQ(Json::parse(relayed->payload())["from_user_id"], bob.id);
    }

    // An outsider cannot ring a member through their conversation, nor in a group.
    const auto carol = registerAccount(api);
    auto c = connect(carol);
    const auto outsider =
        c->send("call.invite", Json{{"conversation_id", direct}, {"to_user_id", bob.id}}.dump());
    EXPECT_EQ(errorCode(c->waitForType("error", outsider)), 20001);
    const auto group =
        api.post("/v1/conversations",
                 Json{{"type", "group"}, {"name", "g"}, {"member_ids", {bob.id}}}, alice.access);
    ASSERT_EQ(group.code(), 0);
    // Both are members of this group, so the 20001 comes from the kind of conversation and not
    // from membership.
    const auto inGroup =
        a->send("call.invite",
                Json{{"conversation_id", group.data()["id"]}, {"to_user_id", bob.id}}.dump());
    EXPECT_EQ(errorCode(a->waitForType("error", inGroup)), 20001);

    // An offline callee: call.error 20002 to the caller.
    b.reset();
    const auto offline = a->send("call.invite", invite.dump());
    // An unreachable callee is answered with the call's own frame type and JSON payload; the
    // general error type is for signals that were not allowed.
    const auto error = a->waitForType("call.error", offline);
    ASSERT_TRUE(error);
    EXPECT_EQ(Json::parse(error->payload())["code"], 20002);
}

// The bad connections are alice's own, opened beside a good one of hers, so the test also shows
// that closing one does not take the others of the same user with it.
TEST_F(ChannelTest, MisbehavingConnectionsDoNotAffectOthers)
{
    auto b = connect(bob);
    auto a = connect(alice);
    {
        auto garbage = connect(alice);
        // In each of the four bytes the continuation bit is set, so the first protobuf tag never
        // ends and the frame cannot be parsed as an envelope.
        garbage->sendRawBinary(QByteArray("\xff\xff\xff\xff", 4));
        EXPECT_TRUE(garbage->waitClosed());
    }
    {
        auto text = connect(alice);
        // The channel speaks binary frames; a text frame ends the connection even though the user
        // is signed in.
        text->sendText("hello");
        EXPECT_TRUE(text->waitClosed());
    }
    {
        auto huge = connect(alice);
        // 307,200 bytes, well above the largest content the other tests send with success.
        huge->sendRawBinary(QByteArray(300 * 1024, 'x'));
        EXPECT_TRUE(huge->waitClosed());
    }
    EXPECT_TRUE(a->isOpen());
    EXPECT_TRUE(a->waitForType("msg.ack", a->sendMessage(direct, "still-1", "still here")));
    EXPECT_TRUE(b->waitForType("msg.push"));
}

// SetUp() registered alice on the device "alice-pc"; the same device name in the login is what
// ends the older session.
TEST_F(ChannelTest, ARevokedSessionLosesItsChannelAtOnce)
{
    auto old = connect(alice);
    // Signing in again on the same device replaces the session.
    login(api, alice.phone, alice.password, "alice-pc");
    const auto kick = old->waitForType("kick");
    ASSERT_TRUE(kick);
    // The reason arrives before the close, so a client can tell an ended session from a lost
    // network and need not reconnect in vain.
    EXPECT_EQ(payloadOf<im::v1::Kick>(*kick).reason(), "session_ended");
    EXPECT_TRUE(old->waitClosed());
}

// Has a server of its own, because killing the shared one would break the tests that run after it.
TEST(ChannelRestart, DataSurvivesARestart)
{
    ServerProcess server;
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    Api api(server.baseUrl());
    const auto alice = registerAccount(api);
    const auto bob = registerAccount(api);
    const auto direct = directConversation(api, alice, bob);
    {
        // The inner block closes this connection before the kill, and the acknowledgement received
        // in it is the promise that the message is stored.
        Channel a(server.wsUrl());
        ASSERT_TRUE(a.authenticate(alice.access));
        ASSERT_TRUE(a.waitForType("msg.ack", a.sendMessage(direct, "before-1", "before")));
    }
    // Ends the process without an orderly shutdown, so only what was already written can be there
    // afterwards.
    server.kill();
    ASSERT_TRUE(server.restart()) << server.output().toStdString();

    // Tokens, conversation, messages and the sequence all continue.
    EXPECT_EQ(api.get("/v1/me", alice.access).code(), 0);
    // alice goes on with her old access token and bob trades in his refresh token, so both kinds
    // are shown to survive.
    const auto refreshed = api.post("/v1/auth/refresh", Json{{"refresh", bob.refresh}});
    ASSERT_EQ(refreshed.code(), 0);
    const auto bobAccess = refreshed.data()["access"].get<std::string>();
    Channel a(server.wsUrl());
    ASSERT_TRUE(a.authenticate(alice.access));
    Channel b(server.wsUrl());
    ASSERT_TRUE(b.authenticate(bobAccess));
    // The same client id as before the restart: number 1 again means the server found the stored
    // message and did not add a second.
    const auto again = a.waitForType("msg.ack", a.sendMessage(direct, "before-1", "before"));
    ASSERT_TRUE(again);
    EXPECT_EQ(payloadOf<im::v1::MsgAck>(*again).seq(), 1u) << "the dedupe did not survive";
    const auto after = a.waitForType("msg.ack", a.sendMessage(direct, "after-1", "after"));
    ASSERT_TRUE(after);
    // Continues after 1, so the counter was not lost and the resend did not move it.
    EXPECT_EQ(payloadOf<im::v1::MsgAck>(*after).seq(), 2u);
    const auto synced = api.get(QString::fromStdString("/v1/sync?conversation_id=" + direct +
                                                       "&after_seq=0&limit=200"),
                                bobAccess)
                            .data()["messages"];
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_EQ(synced[0]["content"]["text"], "before");
}

// Commits go to SQLite's write-ahead log; the checkpoints that copy it into the database file
// (and wait for the disk) run beside the I/O thread, often, instead of inside a commit once
// the log is 1,000 pages long. So a message sent reaches the file itself while the server runs.
TEST(ChannelStore, SentMessagesReachTheDatabaseFileWhileTheServerRuns)
{
    ServerProcess server;
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    // Only the database file itself is opened, never the log beside it, so the text can be found
    // only after a checkpoint copied it over.
    QFile file(server.dataDir() + "/wexa-server.sqlite");
    if (!file.exists())
        GTEST_SKIP() << "the store is not a SQLite file";
    Api api(server.baseUrl());
    const auto alice = registerAccount(api);
    const auto bob = registerAccount(api);
    const auto direct = directConversation(api, alice, bob);
    Channel a(server.wsUrl());
    ASSERT_TRUE(a.authenticate(alice.access));
    // A generated number makes the text distinct, so a match in the raw file can come only from
    // this message.
    const std::string text = "checkpointed " + nextPhone();
    ASSERT_TRUE(a.waitForType("msg.ack", a.sendMessage(direct, "c-1", text)));
    const bool inFile = wexa::testing::waitUntil([&] {
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const bool found = file.readAll().contains(QByteArray::fromStdString(text));
        // Each attempt opens the file again to see its current state; without this close the next
        // open() on the same object would fail.
        file.close();
        return found;
    });
    EXPECT_TRUE(inFile) << "the message is still only in the log";
}

// Pipelined sends are committed in batches: every answer still comes in request order, a
// duplicate inside a batch is acknowledged with its first, a refused one does not disturb the
// others, and whatever was acknowledged survives a crash.
TEST(ChannelBatches, PipelinedSendsAreAnsweredInOrderAndSurviveACrash)
{
    ServerProcess server;
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    Api api(server.baseUrl());
    const auto alice = registerAccount(api);
    const auto bob = registerAccount(api);
    const auto direct = directConversation(api, alice, bob);
    // 120 sends include one duplicate and one refusal, which leaves 118 messages to be stored.
    const int count = 120;
    std::vector<std::string> requests;
    {
        Channel a(server.wsUrl());
        ASSERT_TRUE(a.authenticate(alice.access));
        Channel b(server.wsUrl());
        ASSERT_TRUE(b.authenticate(bob.access));
        // All are sent before the first answer is read, so that the server finds many waiting and
        // can take them together.
        for (int i = 0; i < count; ++i) {
            if (i == 40) // a resend of the message before it
                requests.push_back(a.sendMessage(direct, "p-39", "pipelined 39"));
            else if (i == 80) // an unknown type: refused
                requests.push_back(a.sendMessage(direct, "p-80", "refused", 9));
            else
                requests.push_back(a.sendMessage(direct, "p-" + std::to_string(i),
                                                 "pipelined " + std::to_string(i)));
        }
        std::uint64_t lastSeq = 0;
        std::string firstOf39;
        for (int i = 0; i < count; ++i) {
            // Accepts both kinds of answer and takes the next one, whichever request it belongs
            // to; waiting for a certain id would hide answers that are out of order.
            const auto answer = a.waitFor(
                [](const Envelope &e) { return e.type() == "msg.ack" || e.type() == "error"; });
            ASSERT_TRUE(answer) << "no answer to request " << i;
            ASSERT_EQ(answer->requestid(), requests[i])
                << "answers out of order at " << i << " " << answer->type() << " "
                << (answer->type() == "error" ? payloadOf<im::v1::Error>(*answer).msg() : "");
            // A refusal takes no number, so lastSeq stays and request 81 must get the one right
            // after request 79.
            if (i == 80) {
                EXPECT_EQ(answer->type(), "error");
                EXPECT_EQ(payloadOf<im::v1::Error>(*answer).code(), 20018);
                continue;
            }
            ASSERT_EQ(answer->type(), "msg.ack");
            const auto ack = payloadOf<im::v1::MsgAck>(*answer);
            // Request 39 was given number 40, and nothing came between, so its resend must report
            // the same id and the same 40. Request 41 then gets 41.
            if (i == 40) {
                EXPECT_EQ(ack.msgid(), firstOf39);
                EXPECT_EQ(ack.seq(), lastSeq);
                continue;
            }
            EXPECT_EQ(ack.seq(), lastSeq + 1);
            lastSeq = ack.seq();
            if (i == 39)
                firstOf39 = ack.msgid();
        }
        // Request 79 has number 79, request 81 has 80 and request 119 has 118: two behind the
        // requests made, for the duplicate and the refusal.
        EXPECT_EQ(lastSeq, std::uint64_t(count - 2));
        // bob must get each number once and in order; a push for the duplicate or the refused
        // message would shift the sequence.
        for (std::uint64_t seq = 1; seq <= lastSeq; ++seq) {
            const auto push = b.waitForType("msg.push");
            ASSERT_TRUE(push);
            EXPECT_EQ(payloadOf<im::v1::MsgPush>(*push).msg().seq(), seq);
        }
    }
    // Follows straight after the acknowledgements, so an answer given before its batch was
    // committed would show up as a missing message.
    server.kill();
    ASSERT_TRUE(server.restart()) << server.output().toStdString();
    const auto synced = api.get(QString::fromStdString("/v1/sync?conversation_id=" + direct +
                                                       "&after_seq=0&limit=200"),
                                alice.access)
                            .data()["messages"];
    ASSERT_EQ(synced.size(), std::size_t(count - 2)) << "an acknowledged message was lost";
    EXPECT_EQ(synced.back()["content"]["text"], "pipelined 119");
}

// Sends of several connections arriving together share one transaction and its lookups: a
// member's are stored, a stranger's to the same conversation refused, each its own answer.
TEST(ChannelBatches, AStrangersSendsInTheSameBatchAreRefused)
{
    ServerProcess server;
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    Api api(server.baseUrl());
    const auto alice = registerAccount(api);
    const auto bob = registerAccount(api);
    const auto carol = registerAccount(api);
    const auto direct = directConversation(api, alice, bob);
    Channel a(server.wsUrl());
    ASSERT_TRUE(a.authenticate(alice.access));
    Channel b(server.wsUrl());
    ASSERT_TRUE(b.authenticate(bob.access));
    Channel c(server.wsUrl());
    ASSERT_TRUE(c.authenticate(carol.access));
    const int count = 40;
    // The sends of member and stranger alternate without waiting, which gives them the chance to
    // fall into the same batch.
    for (int i = 0; i < count; ++i) {
        a.sendMessage(direct, "a-" + std::to_string(i), "from alice");
        c.sendMessage(direct, "c-" + std::to_string(i), "from carol");
    }
    for (int i = 0; i < count; ++i) {
        // Either type is accepted here so that a refusal meant for carol but sent to alice fails
        // the type check at once instead of running into a timeout.
        const auto answer = a.waitFor(
            [](const Envelope &e) { return e.type() == "msg.ack" || e.type() == "error"; });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->type(), "msg.ack");
        const auto refused = c.waitFor(
            [](const Envelope &e) { return e.type() == "msg.ack" || e.type() == "error"; });
        ASSERT_TRUE(refused);
        ASSERT_EQ(refused->type(), "error");
        EXPECT_EQ(payloadOf<im::v1::Error>(*refused).code(), 20001);
    }
    for (int i = 0; i < count; ++i) {
        const auto push = b.waitForType("msg.push");
        ASSERT_TRUE(push);
        // Forty pushes, each from alice: none of carol's messages was delivered along with hers.
        EXPECT_EQ(payloadOf<im::v1::MsgPush>(*push).msg().senderid(), alice.id);
    }
}

// A sender faster than its frame budget is read more slowly, never disconnected.
TEST(ChannelBudget, AFastSenderIsSlowedDownNotClosed)
{
    // A small budget keeps the test short: 20 frames at once, then 100 a second.
    ServerProcess server({"--channel-frame-rate", "100", "--channel-frame-burst", "20"});
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    Api api(server.baseUrl());
    const auto alice = registerAccount(api);
    const auto bob = registerAccount(api);
    const auto direct = directConversation(api, alice, bob);
    Channel a(server.wsUrl());
    ASSERT_TRUE(a.authenticate(alice.access));
    const int count = 120; // the burst, then a second at 100 frames/s
    QElapsedTimer timer;
    timer.start();
    std::string last;
    for (int i = 0; i < count; ++i)
        last = a.sendMessage(direct, "fast-" + std::to_string(i), "fast");
    // The last message alone is awaited; its number 120 then proves that no frame before it was
    // dropped.
    const auto ack = a.waitForType("msg.ack", last, 30000);
    ASSERT_TRUE(ack) << "the sender was closed or never answered";
    EXPECT_EQ(payloadOf<im::v1::MsgAck>(*ack).seq(), std::uint64_t(count));
    EXPECT_TRUE(a.isOpen());
    // After the burst of 20, the other 100 frames need about 1000 ms at 100 a second; 700 leaves
    // room for timing differences.
    EXPECT_GE(timer.elapsed(), 700) << "the frame budget did not slow the sender down";
}

} // namespace

namespace
{

// A channel connection made by hand on a plain socket, so that the test can stop reading it.
std::unique_ptr<QTcpSocket> handMadeChannel(quint16 port, const std::string &token)
{
    auto socket = rawConnection(port);
    socket->write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: im.v1\r\n\r\n");
    QByteArray answer;
    // The reply may arrive in several pieces, so they are collected until the blank line that ends
    // the HTTP headers.
    wexa::testing::waitUntil(
        [&] {
            answer += socket->readAll();
            return answer.contains("\r\n\r\n");
        },
        10000);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 101")) << answer.toStdString();

    im::v1::AuthRequest auth;
    auth.set_accesstoken(token);
    Envelope e;
    e.set_ver(1);
    e.set_type("auth.req");
    e.set_requestid("auth");
    e.set_payload(auth.SerializeAsString());
    const std::string payload = e.SerializeAsString();
    // The frame below uses the 16-bit length at most, so the payload must stay under 65,536 bytes.
    EXPECT_LT(payload.size(), 65536u);
    // A masked binary frame, as a client must send.
    QByteArray frame;
    // The high bit marks the final fragment and the low 2 is the opcode for binary data.
    frame.append(char(0x82));
    // Lengths up to 125 fit the second byte; above that the byte holds 126 and two bytes follow,
    // high byte first. A payload of 300 bytes gives 0x01 0x2c. The 0x80 says that the payload is
    // masked.
    if (payload.size() < 126) {
        frame.append(char(0x80 | payload.size()));
    } else {
        frame.append(char(0x80 | 126));
        frame.append(char(payload.size() >> 8));
        frame.append(char(payload.size() & 0xff));
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    // Byte i is combined by XOR with mask byte i % 4, and the server undoes it the same way with
    // the mask sent just before.
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ mask[i % 4]));
    socket->write(frame);
    // The answer to auth.req, then nothing more is read.
    QByteArray more;
    wexa::testing::waitUntil(
        [&] {
            more += socket->readAll();
            // Frames from a server are not masked, so the type name can be found in the raw bytes
            // without taking the frame apart.
            return more.contains("auth.resp");
        },
        10000);
    EXPECT_TRUE(more.contains("auth.resp"));
    return socket;
}

} // namespace

// Pushes for a device that stops reading pile up in the server only to a bound; then that
// connection is dropped, while the sender and the recipient's other device get everything.
TEST(ChannelBackPressure, AReaderThatStopsReadingIsDroppedAndOthersGetEverything)
{
    ServerProcess server({"--channel-frame-rate", "0"});
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    Api api(server.baseUrl());
    // Two devices for bob: "bob-pc" will stop reading and "bob-phone" reads on, so the loss of one
    // can be told from the loss of both.
    const auto alice = registerAccount(api, "alice-pc");
    const auto bob = registerAccount(api, "bob-pc");
    const auto bobPhone = login(api, bob.phone, bob.password, "bob-phone");
    const auto direct = directConversation(api, alice, bob);

    Channel sender(server.wsUrl());
    ASSERT_TRUE(sender.authenticate(alice.access));
    Channel reading(server.wsUrl());
    ASSERT_TRUE(reading.authenticate(bobPhone.access));
    // Signed in as bob's first device and already past auth.resp, so whatever arrives from here on
    // is mostly pushes.
    auto stalled = handMadeChannel(server.port(), bob.access);
    // Reading stops here: what arrives waits in the kernel, then TCP holds the server back.
    stalled->setReadBufferSize(1);

    // ~30 KiB per push, 1,200 of them: far more than the 16 MiB a reader may leave unread
    // plus what the kernel buffers on loopback.
    const std::string text(30000, 'x');
    // 1,200 times 30,000 bytes are 36,000,000, about 34 MiB, twice what the server will hold for
    // one reader.
    const int count = 1200;
    // In rounds, so that the reading device itself never lags far behind.
    for (int round = 0; round < count / 100; ++round) {
        std::string last;
        for (int i = 0; i < 100; ++i)
            last = sender.sendMessage(direct, "flood-" + std::to_string(round * 100 + i), text);
        // Each of the 12 rounds ends with the acknowledgement of its last message and 100 pushes
        // read on the phone, so the phone is never more than a round, about 3 MB, behind.
        ASSERT_TRUE(sender.waitForType("msg.ack", last, 60000)) << "round " << round;
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(reading.waitForType("msg.push", {}, 60000)) << "round " << round;
    }
    EXPECT_TRUE(sender.isOpen());
    EXPECT_TRUE(reading.isOpen());

    // The stalled device was dropped: reading it again finds the end, short of everything.
    stalled->setReadBufferSize(0);
    // A buffer size of 0 lifts Qt's limit again, so what the kernel still holds can be drained up
    // to the close by the server.
    const QByteArray received = readUntilClosed(*stalled, 60000);
    EXPECT_EQ(stalled->state(), QAbstractSocket::UnconnectedState)
        << "the server kept a reader that left " << count << " pushes unread";
    // Compared with the text alone, without frame overhead: fewer bytes than that means the device
    // was cut off before it had been sent everything.
    EXPECT_LT(received.size(), qsizetype(count) * 30000);
}
