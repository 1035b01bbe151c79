// Nothing is lost: pending messages across server restarts, lost acknowledgements, clients
// that were down, history paging, list merges, recalls and refusals.
#include "test_chat_fixture.h"

#include <QNetworkAccessManager>

using namespace wexa;
using namespace wexa::testing;

namespace
{

class ChatSync : public ChatServiceTest
{
protected:
    // Moves the server's clock; the development server offers this for time limits.
    void shiftServerClock(qint64 offsetMs)
    {
        RestClient rest(server->baseUrl());
        Json body = Json::object();
        body["offset_ms"] = offsetMs;
        runTask(rest._post("/v1/dev/clock", body));
    }
};

TEST_F(ChatSync, MessagesSentWhileTheServerIsDownAreDeliveredOnceAfterItReturns)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    auto a = openClient(alice, alice.auth);
    auto b = openClient(bob, bob.auth);
    ASSERT_TRUE(a->waitReady() && b->waitReady());
    const QString conv = directOf(*a, bob);

    server->stop();
    ASSERT_TRUE(waitUntil([&] { return (*a)->wsState().value() != WsState::ready; }));
    const QString first = sendText(*a, conv, "offline one");
    const QString second = sendText(*a, conv, "offline two");
    EXPECT_EQ(a->message(conv, first)->status, "pending");
    EXPECT_EQ(a->message(conv, second)->status, "pending");
    EXPECT_EQ(a->conversation(conv)->lastText, "offline two");

    ASSERT_TRUE(server->restart()) << server->output().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            return a->message(conv, first)->status == "sent" &&
                   a->message(conv, second)->status == "sent";
        },
        30000));
    EXPECT_LT(*a->message(conv, first)->seq, *a->message(conv, second)->seq);
    ASSERT_TRUE(hasText(*b, conv, "offline two", 30000));
    EXPECT_EQ(countText(*b, conv, "offline one"), 1);
    EXPECT_EQ(countText(*b, conv, "offline two"), 1);
}

TEST_F(ChatSync, AClientKilledBeforeTheAckOrBeforeSendingLosesNothingAndDuplicatesNothing)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    auto a = openClient(alice, alice.auth);
    auto b = openClient(bob, bob.auth);
    ASSERT_TRUE(a->waitReady() && b->waitReady());
    const QString conv = directOf(*a, bob);
    closeClient(*a); // the process is gone; its store stays

    // Two pending rows as a killed client leaves them: one whose send reached the server
    // (the ack was lost), one that never left.
    const QString delivered = newClientMsgId();
    const QString unsent = newClientMsgId();
    for (const auto &[id, text] :
         {std::pair{delivered, QString("ack lost")}, std::pair{unsent, QString("never sent")}}) {
        db::MessagesCompanion row;
        row.clientMsgId = id;
        row.conversationId = conv;
        row.senderId = alice.auth.user.id;
        row.content = textContent(text);
        row.createdAt = QDateTime::currentMSecsSinceEpoch();
        row.status = QString("pending");
        runTask(a->dao().insertPending(row));
    }
    // The server got the first one under its client id (sent here from a second device).
    auto other = openClient(alice);
    ASSERT_TRUE(other->waitReady());
    const im::v1::MsgAck ack =
        runTask((*other)->ws().sendMessage(conv, delivered, kTextMessage, textContent("ack lost")));

    reopen(*a, alice);
    ASSERT_TRUE(waitUntil(
        [&] {
            return a->message(conv, delivered)->status == "sent" &&
                   a->message(conv, unsent)->status == "sent";
        },
        30000));
    EXPECT_EQ(a->message(conv, delivered)->seq, qint64(ack.seq()));
    EXPECT_EQ(a->message(conv, delivered)->msgId, QString::fromStdString(ack.msgid()));
    ASSERT_TRUE(hasText(*b, conv, "never sent"));
    EXPECT_EQ(countText(*b, conv, "ack lost"), 1);
    EXPECT_EQ(countText(*b, conv, "never sent"), 1);
    EXPECT_EQ(countText(*a, conv, "ack lost"), 1);
}

TEST_F(ChatSync, MessagesPushedWhileAClientWasDownArriveBySyncAcrossPages)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    auto a = openClient(alice, alice.auth);
    auto b = openClient(bob, bob.auth);
    ASSERT_TRUE(a->waitReady() && b->waitReady());
    const QString conv = directOf(*a, bob);
    sendText(*a, conv, "before");
    ASSERT_TRUE(hasText(*b, conv, "before"));
    closeClient(*b);

    // 401 messages while Bob is away: three pages of history, the last one partial.
    constexpr int kCount = 401;
    for (int i = 0; i < kCount; ++i)
        sendText(*a, conv, QString("away %1").arg(i));
    const qint64 last = a->conversation(conv)->lastSeq;

    reopen(*b, bob);
    ASSERT_TRUE(waitUntil([&] { return runTask(b->dao().maxSeq(conv)) == last; }, 60000));
    for (const int i : {0, 199, 200, 399, 400}) {
        const auto found = runTask(b->dao().searchMessages(conv, QString("away %1\"").arg(i)));
        EXPECT_EQ(found.size(), 1) << i;
    }
    const QList<db::Message> newest = b->messages(conv);
    ASSERT_EQ(newest.size(), 200);
    for (qsizetype i = 1; i < newest.size(); ++i)
        EXPECT_EQ(*newest[i].seq, *newest[i - 1].seq + 1);
    EXPECT_EQ(b->conversation(conv)->lastText, QString("away %1").arg(kCount - 1));
}

TEST_F(ChatSync, ListMergeDeletesAStoredConversationOnlyWhenTheListIsShorterThan100)
{
    const TestUser alice = registerUser("Alice");
    auto a = openClient(alice, alice.auth);
    const auto ghost = [&](const QString &id) {
        db::ConversationsCompanion row;
        row.id = id;
        row.type = QString("group");
        row.name = QString("gone");
        runTask(a->dao().upsertConversation(row));
        db::MessagesCompanion message;
        message.clientMsgId = id + "-m";
        message.conversationId = id;
        message.senderId = alice.auth.user.id;
        message.content = textContent("old");
        message.createdAt = qint64(1);
        runTask(a->dao().insertRemote(message));
    };

    // A refresh already running (the one after the channel became ready) makes another
    // call return at once, so each step refreshes until the list it expects is stored.
    const auto refreshUntil = [&](auto done) {
        return waitUntil([&] {
            runTask((*a)->refreshConversations());
            return done();
        });
    };
    const auto stored = [&] { return runTask(a->dao().allConversations()).size(); };

    ghost("ghost-1");
    ASSERT_TRUE(refreshUntil([&] { return !a->conversation("ghost-1"); }));
    EXPECT_TRUE(a->messages("ghost-1").isEmpty());

    for (int i = 0; i < 99; ++i)
        runTask((*a)->rest().createGroup((*a)->session().accessToken, QString("g%1").arg(i), {}));
    ghost("ghost-2");
    // 99 conversations: the list is complete and the ghost goes.
    ASSERT_TRUE(refreshUntil([&] { return stored() == 99 && !a->conversation("ghost-2"); }));

    runTask((*a)->rest().createGroup((*a)->session().accessToken, "g99", {}));
    ghost("ghost-3");
    ASSERT_TRUE(refreshUntil([&] { return stored() == 101; }));
    runTask((*a)->refreshConversations());
    EXPECT_TRUE(a->conversation("ghost-3")); // 100: maybe partial, nothing deleted
    EXPECT_EQ(runTask(a->dao().allConversations()).size(), 101);
}

TEST_F(ChatSync, RecallsOwnRefusedForOthersAndAfterTwoMinutes)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    auto a = openClient(alice, alice.auth);
    auto b = openClient(bob, bob.auth);
    ASSERT_TRUE(a->waitReady() && b->waitReady());
    const QString conv = directOf(*a, bob);
    const QString own = sendText(*a, conv, "oops");
    const QString kept = sendText(*a, conv, "kept");
    ASSERT_TRUE(hasText(*b, conv, "kept"));
    const QString ownId = *a->message(conv, own)->msgId;
    const QString keptId = *a->message(conv, kept)->msgId;

    runTask((*a)->recallMessage(conv, ownId));
    EXPECT_EQ(a->message(conv, own)->state, 1);
    ASSERT_TRUE(waitUntil([&] { return b->message(conv, own)->state == 1; }));
    EXPECT_EQ(a->message(conv, kept)->state, 0);

    // Bob cannot recall Alice's message; nothing changes.
    try {
        runTask((*b)->recallMessage(conv, keptId));
        ADD_FAILURE() << "recall of another's message succeeded";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.code, 20004);
    }
    EXPECT_EQ(b->message(conv, kept)->state, 0);

    // Two minutes later Alice cannot either.
    shiftServerClock(3 * 60 * 1000);
    try {
        runTask((*a)->recallMessage(conv, keptId));
        ADD_FAILURE() << "late recall succeeded";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.code, 20003);
    }
    shiftServerClock(0);
    EXPECT_EQ(a->message(conv, kept)->state, 0);
}

TEST_F(ChatSync, ASenderWhoIsBlockedGetsAFailedMessageAndTheChineseError)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    auto a = openClient(alice, alice.auth);
    auto b = openClient(bob, bob.auth);
    ASSERT_TRUE(a->waitReady() && b->waitReady());
    const QString conv = directOf(*a, bob);
    runTask((*b)->blockUser(alice.auth.user.id));

    const QString id = sendText(*a, conv, "let me in");
    EXPECT_EQ(a->message(conv, id)->status, "failed");
    EXPECT_EQ((*a)->sendError().value(), QString("对方已将你加入黑名单，消息未送达"));

    // A failed message is never sent again, also not after a reconnect.
    reopen(*a, alice);
    ASSERT_TRUE(a->waitReady());
    runTask((*b)->unblockUser(alice.auth.user.id));
    sendText(*a, conv, "after unblock");
    ASSERT_TRUE(hasText(*b, conv, "after unblock"));
    EXPECT_EQ(a->message(conv, id)->status, "failed");
    EXPECT_EQ(countText(*b, conv, "let me in"), 0);
}

} // namespace
