// Two nodes behind one bus: chat, typing, read marks, presence, calls and kicks cross from one
// node to the other, and a node killed in the middle of a burst loses nothing acknowledged.
// The nodes share one database file in one data directory.
#include "nats_process.h"
#include "run_task.h"
#include "server_test_support.h"

#include "im/v1/auth.pb.h"
#include "im/v1/message.pb.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace wexa::servertest;
using wexa::testing::NatsProcess;
using wexa::testing::ServerProcess;

namespace
{

// One bus server for the whole program, stopped before the program ends.
class BusEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!NatsProcess::program().isEmpty())
            server = std::make_unique<NatsProcess>();
    }
    void TearDown() override { server.reset(); }
    std::unique_ptr<NatsProcess> server;
};
BusEnvironment *const busEnvironment =
    static_cast<BusEnvironment *>(::testing::AddGlobalTestEnvironment(new BusEnvironment));

NatsProcess *bus()
{
    return busEnvironment->server.get();
}

// A second node on the first one's data (directory, and database in the PostgreSQL variant)
// and the bus.
std::unique_ptr<ServerProcess> nodeBeside(const ServerProcess &first)
{
    return std::make_unique<ServerProcess>(first, QStringList{"--bus", bus()->url()});
}

std::function<bool(const Envelope &)> isPresence(const std::string &user, bool online)
{
    return [user, online](const Envelope &e) {
        if (e.type() != "presence")
            return false;
        const auto p = payloadOf<im::v1::Presence>(e);
        return p.userid() == user && p.online() == online;
    };
}

std::function<bool(const Envelope &)> isPushOf(const std::string &clientMsgId)
{
    return [clientMsgId](const Envelope &e) {
        return e.type() == "msg.push" &&
               payloadOf<im::v1::MsgPush>(e).msg().clientmsgid() == clientMsgId;
    };
}

class ClusterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!bus() || !bus()->isRunning())
            return;
        first = new ServerProcess({"--bus", bus()->url()});
        if (!first->isRunning())
            return;
        second = nodeBeside(*first).release();
        // The first account is the founder (Wexa号 1); the command makes it an administrator.
        Api api(first->baseUrl());
        founder = new Account(registerAccount(api, "founder-pc"));
        QProcess command;
        command.start(ServerProcess::program(), first->storeArgs() << "make-admin"
                                                                   << "1");
        command.waitForFinished(30000);
    }
    static void TearDownTestSuite()
    {
        delete founder;
        delete second;
        delete first;
        founder = nullptr;
        second = first = nullptr;
    }
    void SetUp() override
    {
        if (!bus())
            GTEST_SKIP() << NatsProcess::missingText();
        ASSERT_TRUE(bus()->isRunning()) << bus()->output().toStdString();
        ASSERT_TRUE(first && first->isRunning()) << (first ? first->output().toStdString() : "");
        ASSERT_TRUE(second && second->isRunning()) << second->output().toStdString();
        alice = registerAccount(api1, "alice-pc");
        bob = registerAccount(api2, "bob-pc");
        direct = directConversation(api1, alice, bob);
    }

    static std::unique_ptr<Channel> connect(const ServerProcess &node, const Account &who)
    {
        auto channel = std::make_unique<Channel>(node.wsUrl());
        EXPECT_TRUE(channel->authenticate(who.access));
        return channel;
    }

    static ServerProcess *first;
    static ServerProcess *second;
    static Account *founder;
    Api api1{first ? first->baseUrl() : QString()};
    Api api2{second ? second->baseUrl() : QString()};
    Account alice, bob;
    std::string direct;
};
ServerProcess *ClusterTest::first = nullptr;
ServerProcess *ClusterTest::second = nullptr;
Account *ClusterTest::founder = nullptr;

TEST_F(ClusterTest, DirectAndGroupMessagesReachEveryDeviceOnAnyNodeOnce)
{
    const auto group =
        api2.post("/v1/conversations",
                  Json{{"type", "group"}, {"name", "g"}, {"member_ids", {alice.id}}}, bob.access);
    ASSERT_EQ(group.code(), 0) << group.raw.toStdString();
    const auto alicePhone = login(api2, alice.phone, alice.password, "alice-phone");
    auto a = connect(*first, alice);
    auto aOther = connect(*second, alicePhone); // the sender's other device, on the other node
    auto b = connect(*second, bob);

    const struct {
        const char *name;
        std::string conversation;
    } cases[] = {{"direct", direct}, {"group", group.data()["id"].get<std::string>()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string one = std::string(c.name) + "-1", two = std::string(c.name) + "-2";
        const auto ack = a->waitForType("msg.ack", a->sendMessage(c.conversation, one, "hello"));
        ASSERT_TRUE(ack);
        ASSERT_TRUE(a->waitForType("msg.ack", a->sendMessage(c.conversation, two, "again")));
        for (Channel *each : {b.get(), aOther.get()}) {
            // In order and once each: a doubled push would come before the second one.
            const auto got = each->waitForType("msg.push");
            ASSERT_TRUE(got);
            const auto msg = payloadOf<im::v1::MsgPush>(*got).msg();
            EXPECT_EQ(msg.clientmsgid(), one);
            EXPECT_EQ(msg.msgid(), payloadOf<im::v1::MsgAck>(*ack).msgid());
            EXPECT_EQ(msg.senderid(), alice.id);
            const auto next = each->waitForType("msg.push");
            ASSERT_TRUE(next);
            EXPECT_EQ(payloadOf<im::v1::MsgPush>(*next).msg().clientmsgid(), two);
        }
        // And back.
        const auto reply = c.conversation + "-reply";
        ASSERT_TRUE(b->waitForType("msg.ack", b->sendMessage(c.conversation, reply, "hi")));
        EXPECT_TRUE(a->waitFor(isPushOf(reply)));
        EXPECT_TRUE(aOther->waitFor(isPushOf(reply)));
    }
}

TEST_F(ClusterTest, TypingReadMarksAndPresenceCrossNodes)
{
    // Presence follows words written: both write once first.
    {
        auto a = connect(*first, alice);
        ASSERT_TRUE(a->waitForType("msg.ack", a->sendMessage(direct, "p-a", "hi")));
    }
    auto b = connect(*second, bob);
    const auto ack = b->waitForType("msg.ack", b->sendMessage(direct, "p-b", "hi"));
    ASSERT_TRUE(ack);

    auto a = connect(*first, alice);
    EXPECT_TRUE(b->waitFor(isPresence(alice.id, true)));
    EXPECT_TRUE(a->waitFor(isPresence(bob.id, true)));
    // The first node may see the writing connection close only after bob connected: its
    // "offline" then reached him before this "online" and is stale.
    while (b->waitFor(isPresence(alice.id, false), 0)) {
    }

    im::v1::Typing typing;
    typing.set_conversationid(direct);
    b->send("typing", typing.SerializeAsString());
    const auto typed = a->waitForType("typing");
    ASSERT_TRUE(typed);
    EXPECT_EQ(payloadOf<im::v1::Typing>(*typed).userid(), bob.id);

    im::v1::MsgRead read;
    read.set_conversationid(direct);
    read.set_seq(payloadOf<im::v1::MsgAck>(*ack).seq());
    a->send("msg.read", read.SerializeAsString());
    const auto mark = b->waitForType("msg.read");
    ASSERT_TRUE(mark);
    EXPECT_EQ(payloadOf<im::v1::MsgRead>(*mark).readerid(), alice.id);
    EXPECT_EQ(payloadOf<im::v1::MsgRead>(*mark).seq(), read.seq());

    // Online on any node is online: alice leaves the first node but stays on the second.
    const auto alicePhone = login(api2, alice.phone, alice.password, "alice-phone");
    auto aOther = connect(*second, alicePhone);
    a.reset();
    // A newcomer on the first node learns that she is online from the second.
    auto bOther = connect(*first, bob);
    EXPECT_TRUE(bOther->waitFor(isPresence(alice.id, true)));
    // What the first node publishes after her leaving reaches the second after it too.
    ASSERT_TRUE(bOther->waitForType("msg.ack", bOther->sendMessage(direct, "p-b2", "still")));
    EXPECT_TRUE(b->waitFor(isPushOf("p-b2")));
    EXPECT_FALSE(b->waitFor(isPresence(alice.id, false), 0));
    aOther.reset();
    EXPECT_TRUE(b->waitFor(isPresence(alice.id, false)));
    EXPECT_TRUE(bOther->waitFor(isPresence(alice.id, false)));
}

TEST_F(ClusterTest, ACallRingsAcrossNodes)
{
    // Presence follows words written: both write once first.
    for (const auto &[node, who] : {std::pair{first, &alice}, std::pair{second, &bob}}) {
        auto once = connect(*node, *who);
        ASSERT_TRUE(once->waitForType("msg.ack", once->sendMessage(direct, "c-" + who->id, "hi")));
    }
    auto a = connect(*first, alice);
    auto b = connect(*second, bob);
    ASSERT_TRUE(a->waitFor(isPresence(bob.id, true)));

    const Json invite{{"conversation_id", direct},
                      {"to_user_id", bob.id},
                      {"call_id", "c1"},
                      {"call_type", "voice"},
                      {"sdp", {{"type", "offer"}, {"sdp", "v=0"}}}};
    a->send("call.invite", invite.dump());
    const auto rang = b->waitForType("call.invite");
    ASSERT_TRUE(rang);
    EXPECT_EQ(Json::parse(rang->payload())["from_user_id"], alice.id);
    for (const char *type : {"call.answer", "call.ice", "call.hangup"}) {
        b->send(
            type,
            Json{{"conversation_id", direct}, {"to_user_id", alice.id}, {"call_id", "c1"}}.dump());
        const auto relayed = a->waitForType(type);
        ASSERT_TRUE(relayed) << type;
        EXPECT_EQ(Json::parse(relayed->payload())["from_user_id"], bob.id);
    }

    // Offline on every node: the caller hears so.
    b.reset();
    ASSERT_TRUE(a->waitFor(isPresence(bob.id, false)));
    const auto offline = a->send("call.invite", invite.dump());
    const auto error = a->waitForType("call.error", offline);
    ASSERT_TRUE(error);
    EXPECT_EQ(Json::parse(error->payload())["code"], 20002);
}

TEST_F(ClusterTest, EndedAccountsAndSessionsCloseTheirChannelsOnEveryNode)
{
    const struct {
        const char *action; // an administrator's action, or a sign-in replacing the session
        const char *reason;
    } cases[] = {{"freeze", "frozen"}, {"kick", "kicked"}, {nullptr, "session_ended"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        const auto user = registerAccount(api1, "user-pc");
        const auto laptop = login(api2, user.phone, user.password, "laptop-pc");
        auto here = connect(*first, user);
        auto there = connect(*second, laptop);
        if (c.action) {
            const auto done =
                api2.post(QStringLiteral("/v1/admin/users/%1/%2").arg(user.wexaNo).arg(c.action),
                          Json::object(), founder->access);
            ASSERT_EQ(done.code(), 0) << done.raw.toStdString();
        } else {
            login(api2, user.phone, user.password, "user-pc"); // replaces the first session
        }
        std::vector<Channel *> ended{here.get()};
        if (c.action)
            ended.push_back(there.get());
        for (Channel *each : ended) {
            const auto kick = each->waitForType("kick");
            ASSERT_TRUE(kick);
            EXPECT_EQ(payloadOf<im::v1::Kick>(*kick).reason(), c.reason);
            EXPECT_TRUE(each->waitClosed());
        }
        if (!c.action) {
            // The other session lives on.
            EXPECT_TRUE(there->waitForType(
                "msg.ack",
                there->sendMessage(directConversation(api2, laptop, alice), "still", "here")));
        }
    }
}

// The client's behaviour after its node died: reconnect to another node, catch up, resend
// what was never acknowledged, once.
TEST(ClusterNodeKilled, EveryAcknowledgedMessageIsStoredOnceAndReachesTheOtherSide)
{
    if (!bus())
        GTEST_SKIP() << NatsProcess::missingText();
    ASSERT_TRUE(bus()->isRunning()) << bus()->output().toStdString();
    ServerProcess doomed({"--bus", bus()->url()});
    ASSERT_TRUE(doomed.isRunning()) << doomed.output().toStdString();
    auto survivor = nodeBeside(doomed);
    ASSERT_TRUE(survivor->isRunning()) << survivor->output().toStdString();
    Api api(survivor->baseUrl());
    const auto alice = registerAccount(api);
    const auto bob = registerAccount(api);
    const auto direct = directConversation(api, alice, bob);
    Channel b(survivor->wsUrl());
    ASSERT_TRUE(b.authenticate(bob.access));

    constexpr int burst = 400;
    std::set<std::string> acked;
    {
        Channel a(doomed.wsUrl());
        ASSERT_TRUE(a.authenticate(alice.access));
        for (int i = 0; i < burst; ++i)
            a.sendMessage(direct, "burst-" + std::to_string(i), "m" + std::to_string(i));
        // Killed once the first acknowledgements are in, with more of the burst in flight.
        ASSERT_TRUE(wexa::testing::waitUntil([&] { return a.countOf("msg.ack") >= 20; }));
        doomed.kill();
        while (auto ack = a.waitForType("msg.ack", {}, 0))
            acked.insert(payloadOf<im::v1::MsgAck>(*ack).clientmsgid());
    }
    ASSERT_GE(acked.size(), 20u);

    // Every acknowledged message reached bob, by push or by his catch-up from the survivor.
    std::map<std::string, std::int64_t> stored; // client id → seq
    auto syncAll = [&] {
        stored.clear();
        std::int64_t after = 0;
        while (true) {
            const auto page = api.get(QString::fromStdString("/v1/sync?conversation_id=" + direct +
                                                             "&after_seq=" + std::to_string(after) +
                                                             "&limit=200"),
                                      bob.access);
            EXPECT_EQ(page.code(), 0) << page.raw.toStdString();
            const auto &messages = page.data()["messages"];
            if (page.code() != 0 || messages.empty())
                return;
            for (const auto &m : messages) {
                const auto seq = m["seq"].get<std::int64_t>();
                EXPECT_EQ(seq, after + 1) << "no gap, no duplicate";
                EXPECT_TRUE(stored.emplace(m["client_msg_id"].get<std::string>(), seq).second)
                    << "stored once";
                after = seq;
            }
        }
    };
    syncAll();
    for (const auto &id : acked)
        EXPECT_TRUE(stored.count(id)) << id << " was acknowledged but is not stored";

    // Alice comes back on the survivor and resends, once, everything she has no ack for.
    Channel a(survivor->wsUrl());
    ASSERT_TRUE(a.authenticate(alice.access));
    std::map<std::string, std::string> resent; // request id → client id
    std::set<std::string> pushed;
    for (int i = 0; i < burst; ++i) {
        const auto id = "burst-" + std::to_string(i);
        if (!acked.count(id))
            resent.emplace(a.sendMessage(direct, id, "m" + std::to_string(i)), id);
    }
    for (const auto &[request, id] : resent) {
        const auto ack = a.waitForType("msg.ack", request);
        ASSERT_TRUE(ack) << id;
        EXPECT_EQ(payloadOf<im::v1::MsgAck>(*ack).clientmsgid(), id);
        if (!stored.count(id)) { // new to the server: pushed live by the survivor
            EXPECT_TRUE(b.waitFor(isPushOf(id))) << id;
            pushed.insert(id);
        }
    }
    syncAll();
    EXPECT_EQ(stored.size(), std::size_t(burst));
    // No push came twice.
    while (auto push = b.waitForType("msg.push", {}, 0))
        EXPECT_TRUE(pushed.insert(payloadOf<im::v1::MsgPush>(*push).msg().clientmsgid()).second);
}

TEST(ClusterNodeKilled, ItsUsersGoOfflineOnTheOtherNodes)
{
    if (!bus())
        GTEST_SKIP() << NatsProcess::missingText();
    ASSERT_TRUE(bus()->isRunning()) << bus()->output().toStdString();
    ServerProcess doomed({"--bus", bus()->url()});
    ASSERT_TRUE(doomed.isRunning()) << doomed.output().toStdString();
    auto survivor = nodeBeside(doomed);
    ASSERT_TRUE(survivor->isRunning()) << survivor->output().toStdString();
    Api api(survivor->baseUrl());
    const auto alice = registerAccount(api);
    const auto bob = registerAccount(api);
    const auto direct = directConversation(api, alice, bob);
    Channel b(survivor->wsUrl());
    ASSERT_TRUE(b.authenticate(bob.access));
    ASSERT_TRUE(b.waitForType("msg.ack", b.sendMessage(direct, "b-1", "hi")));
    Channel a(doomed.wsUrl());
    ASSERT_TRUE(a.authenticate(alice.access));
    ASSERT_TRUE(a.waitForType("msg.ack", a.sendMessage(direct, "a-1", "hi")));
    ASSERT_TRUE(a.waitFor(isPresence(bob.id, true)));

    // No goodbye from a killed node: its silence ends her presence.
    doomed.kill();
    EXPECT_TRUE(b.waitFor(isPresence(alice.id, false), 30000));
}

// The bus server goes away and comes back: the nodes reconnect, tell each other who is online
// again, and fan out as before.
TEST(ClusterBusLost, NodesRejoinWhenTheBusComesBack)
{
    if (!bus())
        GTEST_SKIP() << NatsProcess::missingText();
    // A bus of its own: the other tests keep theirs.
    NatsProcess own;
    ASSERT_TRUE(own.isRunning()) << own.output().toStdString();
    ServerProcess first({"--bus", own.url()});
    ASSERT_TRUE(first.isRunning()) << first.output().toStdString();
    ServerProcess second(first, {"--bus", own.url()});
    ASSERT_TRUE(second.isRunning()) << second.output().toStdString();
    Api api(second.baseUrl());
    const auto alice = registerAccount(api);
    const auto bob = registerAccount(api);
    const auto direct = directConversation(api, alice, bob);
    Channel b(second.wsUrl());
    ASSERT_TRUE(b.authenticate(bob.access));
    ASSERT_TRUE(b.waitForType("msg.ack", b.sendMessage(direct, "b-1", "hi")));
    Channel a(first.wsUrl());
    ASSERT_TRUE(a.authenticate(alice.access));
    ASSERT_TRUE(a.waitForType("msg.ack", a.sendMessage(direct, "a-1", "hi")));
    ASSERT_TRUE(b.waitFor(isPushOf("a-1")));

    // Longer than a node's silence: each side forgets the other's users.
    own.stop();
    ASSERT_TRUE(b.waitFor(isPresence(alice.id, false), 30000));
    ASSERT_TRUE(own.restart()) << own.output().toStdString();
    ASSERT_TRUE(b.waitFor(isPresence(alice.id, true), 30000));
    ASSERT_TRUE(a.waitForType("msg.ack", a.sendMessage(direct, "a-2", "back")));
    EXPECT_TRUE(b.waitFor(isPushOf("a-2")));
}

} // namespace
