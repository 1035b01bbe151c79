// Nothing is lost: pending messages across server restarts, lost acknowledgements, clients
// that were down, history paging, list merges, recalls and refusals.
#include "tcp_relay.h"
#include "test_chat_fixture.h"

#include "http_fixture.h"

#include <QNetworkAccessManager>

using namespace wexa;
using namespace wexa::testing;

namespace
{

// The tests run either real clients against the development server or a client against an
// HttpFixture with scripted answers, where the exact list or the number of requests matters.
class ChatSync : public ChatServiceTest
{
protected:
    // Moves the server's clock; the development server offers this for time limits.
    void shiftServerClock(qint64 offsetMs)
    {
        // The request goes out with a client of its own and no access token, so the clock can be
        // moved whoever is signed in. An offset of 0 puts the clock back.
        RestClient rest(server->baseUrl());
        Json body = Json::object();
        body["offset_ms"] = offsetMs;
        runTask(rest._post("/v1/dev/clock", body));
    }
};

TEST_F(ChatSync, MessagesSentWhileTheServerIsDownAreDeliveredOnceAfterItReturns)
{
    auto [alice, bob, a, b, conv, ready] = openDirectChat();
    ASSERT_TRUE(ready);

    server->stop();
    // The sends must come after the client has noticed the loss; before that it still takes the
    // channel for ready and the rows would not show the offline case.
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
    // The queue goes out in the order of writing: the first text must get the lower seq, or the
    // other side would show the two swapped.
    EXPECT_LT(*a->message(conv, first)->seq, *a->message(conv, second)->seq);
    // Waiting for the second text is enough for both counts, because its seq is the higher one. A
    // count of 2 would mean that a resend was stored as a new message.
    ASSERT_TRUE(hasText(*b, conv, "offline two", 30000));
    EXPECT_EQ(countText(*b, conv, "offline one"), 1);
    EXPECT_EQ(countText(*b, conv, "offline two"), 1);
}

TEST_F(ChatSync, AClientKilledBeforeTheAckOrBeforeSendingLosesNothingAndDuplicatesNothing)
{
    auto [alice, bob, a, b, conv, ready] = openDirectChat();
    ASSERT_TRUE(ready);
    closeClient(*a); // the process is gone; its store stays

    // Two pending rows as a killed client leaves them: one whose send reached the server
    // (the ack was lost), one that never left.
    const QString delivered = newClientMsgId();
    const QString unsent = newClientMsgId();
    for (const auto &[id, text] :
         {std::pair{delivered, QString("ack lost")}, std::pair{unsent, QString("never sent")}}) {
        // The row has a client id but no seq and no msgId, since the server assigns those and the
        // killed client never saw them.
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
    // The second device has a store of its own, so the delivery below leaves Alice's first store
    // as it was: there the row is still pending.
    ASSERT_TRUE(other->waitReady());
    const im::v1::MsgAck ack =
        runTask((*other)->ws().sendMessage(conv, delivered, kTextMessage, textContent("ack lost")));

    // The start finds both pending rows and sends them again under their stored client ids.
    // Nothing else in this test sends them from this device.
    reopen(*a, alice);
    ASSERT_TRUE(waitUntil(
        [&] {
            return a->message(conv, delivered)->status == "sent" &&
                   a->message(conv, unsent)->status == "sent";
        },
        30000));
    // The server must answer the repeated client id with the seq and msgId of the first delivery.
    // Other values here would mean that it had stored the text a second time.
    EXPECT_EQ(a->message(conv, delivered)->seq, qint64(ack.seq()));
    EXPECT_EQ(a->message(conv, delivered)->msgId, QString::fromStdString(ack.msgid()));
    ASSERT_TRUE(hasText(*b, conv, "never sent"));
    EXPECT_EQ(countText(*b, conv, "ack lost"), 1);
    EXPECT_EQ(countText(*b, conv, "never sent"), 1);
    // Alice's own message can also come back to her from the server, because another device sent
    // it. It has to join the pending row by client id instead of becoming a second row.
    EXPECT_EQ(countText(*a, conv, "ack lost"), 1);
}

TEST_F(ChatSync, MessagesPushedWhileAClientWasDownArriveBySyncAcrossPages)
{
    auto [alice, bob, a, b, conv, ready] = openDirectChat();
    ASSERT_TRUE(ready);
    sendText(*a, conv, "before");
    ASSERT_TRUE(hasText(*b, conv, "before"));
    closeClient(*b);

    // 401 messages while Bob is away: three pages of history, the last one partial.
    constexpr int kCount = 401;
    // Bob already has "before", so his catch-up starts right after it: 200 + 200 + 1 messages make
    // the three pages.
    for (int i = 0; i < kCount; ++i)
        sendText(*a, conv, QString("away %1").arg(i));
    const qint64 last = a->conversation(conv)->lastSeq;

    reopen(*b, bob);
    // The highest seq alone does not prove that the pages below it arrived, so the page edges and
    // the run of seqs are checked next.
    ASSERT_TRUE(waitUntil([&] { return runTask(b->dao().maxSeq(conv)) == last; }, 60000));
    // These are the first and last messages of each page: 0 and 199, 200 and 399, and 400 alone on
    // the third. An off-by-one in the next page's start would lose or repeat one of them.
    for (const int i : {0, 199, 200, 399, 400}) {
        // The text is stored as JSON, so the quote that closes it follows the number. With the
        // quote in the search, "away 20" could not match "away 200".
        const auto found = runTask(b->dao().searchMessages(conv, QString("away %1\"").arg(i)));
        EXPECT_EQ(found.size(), 1) << i;
    }
    const QList<db::Message> newest = b->messages(conv);
    // The view gives the newest 200 of the stored messages, oldest first. Neighbours must differ
    // by exactly 1, so a gap or a repeated seq fails the loop below.
    ASSERT_EQ(newest.size(), 200);
    for (qsizetype i = 1; i < newest.size(); ++i)
        EXPECT_EQ(*newest[i].seq, *newest[i - 1].seq + 1);
    EXPECT_EQ(b->conversation(conv)->lastText, QString("away %1").arg(kCount - 1));
}

TEST_F(ChatSync, ListMergeDeletesAStoredConversationOnlyWhenTheListIsShorterThan100)
{
    const TestUser alice = registerUser("Alice");
    auto a = openClient(alice, alice.auth);
    // Stores a group the server does not know, with one old message. The message goes in as a
    // received one, not a pending one, so no unsent text keeps the conversation alive.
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
    // Counts ghosts too, so the expected number is the groups on the server plus any ghost still
    // stored.
    const auto stored = [&] { return runTask(a->dao().allConversations()).size(); };

    ghost("ghost-1");
    // The server has no conversation for Alice yet. Its empty list is still a complete one, so the
    // ghost goes, and its messages go with it.
    ASSERT_TRUE(refreshUntil([&] { return !a->conversation("ghost-1"); }));
    EXPECT_TRUE(a->messages("ghost-1").isEmpty());

    for (int i = 0; i < 99; ++i)
        runTask((*a)->rest().createGroup((*a)->session().accessToken, QString("g%1").arg(i), {}));
    // The ghost is stored after the groups exist, so the refreshes that follow see the 99 groups
    // and not a shorter list.
    ghost("ghost-2");
    // 99 conversations: the list is complete and the ghost goes.
    ASSERT_TRUE(refreshUntil([&] { return stored() == 99 && !a->conversation("ghost-2"); }));

    runTask((*a)->rest().createGroup((*a)->session().accessToken, "g99", {}));
    // The 100th group comes first for a reason: a list read with 99 groups would count as complete
    // and delete this ghost.
    ghost("ghost-3");
    // 101 is the 100 groups plus the ghost. Reaching it shows that the list of 100 was merged; the
    // further refresh below shows that repeating the merge deletes nothing either.
    ASSERT_TRUE(refreshUntil([&] { return stored() == 101; }));
    runTask((*a)->refreshConversations());
    EXPECT_TRUE(a->conversation("ghost-3")); // 100: maybe partial, nothing deleted
    EXPECT_EQ(runTask(a->dao().allConversations()).size(), 101);
}

TEST_F(ChatSync, RecallsOwnRefusedForOthersAndAfterTwoMinutes)
{
    auto [alice, bob, a, b, conv, ready] = openDirectChat();
    ASSERT_TRUE(ready);
    const QString own = sendText(*a, conv, "oops");
    const QString kept = sendText(*a, conv, "kept");
    // Bob needs the row before his own recall attempt, since its state is read from his store
    // afterwards.
    ASSERT_TRUE(hasText(*b, conv, "kept"));
    const QString ownId = *a->message(conv, own)->msgId;
    const QString keptId = *a->message(conv, kept)->msgId;

    runTask((*a)->recallMessage(conv, ownId));
    EXPECT_EQ(a->message(conv, own)->state, 1);
    // Alice's row changes with her own call, but Bob learns of the recall through his channel, so
    // his side has to be waited for. Both stores know the message by the same client id.
    ASSERT_TRUE(waitUntil([&] { return b->message(conv, own)->state == 1; }));
    EXPECT_EQ(a->message(conv, kept)->state, 0);

    // Bob cannot recall Alice's message; nothing changes.
    try {
        runTask((*b)->recallMessage(conv, keptId));
        ADD_FAILURE() << "recall of another's message succeeded";
    } catch (const ApiException &e) {
        // The code tells the reasons apart: 20004 for another user's message, 20003 below for
        // one's own message that is too old.
        EXPECT_EQ(e.code, 20004);
    }
    EXPECT_EQ(b->message(conv, kept)->state, 0);

    // Two minutes later Alice cannot either.
    shiftServerClock(3 * 60 * 1000);
    // The clock now stands 180000 ms ahead, past the two minutes. A success is reported with
    // ADD_FAILURE, not FAIL, because FAIL would leave the test before the clock is put back.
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
    auto [alice, bob, a, b, conv, ready] = openDirectChat();
    ASSERT_TRUE(ready);
    runTask((*b)->blockUser(alice.auth.user.id));

    const QString id = sendText(*a, conv, "let me in");
    // The refusal is final, unlike a lost connection, which leaves the row "pending" for a later
    // send. The reason reaches the user through sendError.
    EXPECT_EQ(a->message(conv, id)->status, "failed");
    EXPECT_EQ((*a)->sendError().value(), QString("对方已将你加入黑名单，消息未送达"));

    // A failed message is never sent again, also not after a reconnect.
    reopen(*a, alice);
    ASSERT_TRUE(a->waitReady());
    runTask((*b)->unblockUser(alice.auth.user.id));
    // With the block lifted, a wrongly repeated "let me in" could get through. The new text shows
    // that the way to Bob is open again before the count is taken.
    sendText(*a, conv, "after unblock");
    ASSERT_TRUE(hasText(*b, conv, "after unblock"));
    EXPECT_EQ(a->message(conv, id)->status, "failed");
    EXPECT_EQ(countText(*b, conv, "let me in"), 0);
}

// ---- The list merge against a scripted list answer ----

struct ListCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    QByteArray answer;  // the "data" of GET /v1/conversations
    bool plainSurvives; // the stored conversation without unsent messages
};

QByteArray groupsWithout(int count)
{
    // A count of 2 gives ids g0 and g1, a count of 0 gives "[]". None of the ids equals a seeded
    // one, so the list leaves out all three stored conversations.
    QByteArray list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + QByteArray(R"({"id":"g)") + QByteArray::number(i) +
                R"(","type":"group","name":"g"})";
    return list + "]";
}

// Each case seeds the store, opens the service on the scripted list and looks at what the first
// merge left.
class ListMerge : public ChatServiceTest, public ::testing::WithParamInterface<ListCase>
{
protected:
    // A store holding a plain conversation and two with the user's unsent words.
    static void seed(TestClient &client)
    {
        for (const char *id : {"plain", "unsent", "failed"}) {
            db::ConversationsCompanion row;
            row.id = QString(id);
            row.type = QString("direct");
            runTask(client.dao().upsertConversation(row));
            db::MessagesCompanion message;
            message.clientMsgId = QString(id) + "-m";
            message.conversationId = QString(id);
            message.senderId = QString("u1");
            message.content = textContent("mine");
            message.createdAt = qint64(1);
            // This is the one difference that matters to the merge: the plain conversation holds a
            // sent message, the other two hold words that exist nowhere but in this store.
            message.status = QString(QString(id) == "plain" ? "sent" : "pending");
            runTask(client.dao().insertPending(message));
        }
        // The third message starts as pending and is then turned to failed, so both kinds of
        // unsent text are covered.
        runTask(client.dao().markFailed("failed-m"));
    }

    static std::unique_ptr<TestClient> openOn(HttpFixture &http)
    {
        // The seed must be stored before the service opens, because opening starts the list
        // refresh. Waiting for listRefreshed then makes the merge's result visible to the caller.
        // The fixture must outlive the returned client, which keeps its address.
        auto client = std::make_unique<TestClient>();
        client->db = std::make_unique<db::AppDatabase>(client->dir.filePath("wexa.sqlite"));
        seed(*client);
        AuthSession session;
        session.baseUrl = http.baseUrl();
        session.accessToken = "access";
        session.refreshToken = "refresh";
        session.userId = "u1";
        session.deviceId = "device-1";
        client->service = runTask(ChatService::open(*client->db, session, fastOptions(*client)));
        runTask(client->service->listRefreshed());
        return client;
    }
};

TEST_P(ListMerge, UnsentMessagesKeepTheirConversation)
{
    HttpFixture http;
    http.setHandler([&](const HttpFixture::Request &request) -> HttpFixture::Response {
        if (request.target == "/v1/conversations")
            return {200, R"({"code":0,"data":)" + GetParam().answer + "}"};
        return {200, R"({"code":0,"data":{}})"};
    });
    auto client = openOn(http);
    // An answer without a usable list must not be read as "no conversations": the plain one stays
    // then. After a well-formed list shorter than 100 it goes.
    EXPECT_EQ(client->conversation("plain").has_value(), GetParam().plainSurvives);
    for (const char *id : {"unsent", "failed"}) {
        EXPECT_TRUE(client->conversation(id)) << id;
        EXPECT_EQ(client->messages(id).size(), 1) << id;
    }
    // No send is acknowledged by the scripted answers, so the message is still waiting and can go
    // out later.
    EXPECT_EQ(runTask(client->dao().pendingOf("unsent")).size(), 1);
}

// The first two answers report success and yet have no list in them; the third has a list that is
// empty. Only the last two may delete.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListMerge,
    ::testing::Values(ListCase{"MissingKeyIsAFormatError", "{}", true},
                      ListCase{"NullListIsAFormatError", R"({"conversations":null})", true},
                      ListCase{"EmptyList", R"({"conversations":[]})", false},
                      ListCase{"NinetyNineWithoutThem",
                               R"({"conversations":)" + groupsWithout(99) + "}", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChatSync, ARefreshAskedForWhileOneRunsRunsOnceMoreAfterIt)
{
    HttpFixture http;
    int lists = 0;
    http.setHandler([&](const HttpFixture::Request &request) -> HttpFixture::Response {
        if (request.target != "/v1/conversations")
            return {200, R"({"code":0,"data":{}})"};
        // Answer number n lists n groups, g0 to g(n-1), so the newest group in the store tells
        // which answer was merged last.
        ++lists;
        // The second list knows a conversation the first did not.
        return {200, R"({"code":0,"data":{"conversations":)" + groupsWithout(lists) + "}}"};
    });
    TestClient client;
    client.db = std::make_unique<db::AppDatabase>(client.dir.filePath("wexa.sqlite"));
    AuthSession session;
    session.baseUrl = http.baseUrl();
    session.accessToken = "access";
    session.userId = "u1";
    session.deviceId = "device-1";
    client.service = runTask(ChatService::open(*client.db, session, fastOptions(client)));
    // The refresh that belongs to the start must be over, or its request would be counted with the
    // two below.
    runTask(client.service->listRefreshed());
    const int before = lists;

    // The first call runs until it waits for the network, so the second finds it under way, leaves
    // its wish behind and is done. The first task ends after the extra run, which is why awaiting
    // it alone is enough.
    auto first = client->refreshConversations();
    auto second = client->refreshConversations(); // returns at once
    EXPECT_TRUE(second.isReady());
    runTask(std::move(first));
    EXPECT_EQ(lists - before, 2);
    // If one list was fetched before, the two runs get 2 and 3 groups, and g2 is stored only if
    // the second run was merged as well.
    EXPECT_TRUE(client.conversation(QString("g%1").arg(lists - 1)));
}

// ---- The catch-up of many conversations behind ----

// A list of count groups, each with one message the store does not have.
QByteArray groupsBehind(int count)
{
    // Each entry states a last seq of 1, which a store without that message is behind by one. The
    // ids are b0, b1 and so on.
    QByteArray list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + QByteArray(R"({"id":"b)") + QByteArray::number(i) +
                R"(","type":"group","name":"g","last_msg_seq":1})";
    return list + "]";
}

QByteArray queryValue(const QByteArray &target, const QByteArray &key)
{
    // In "/v1/sync?conversation_id=b7&after_seq=0" the key conversation_id is found at 9, its
    // value starts at 25 and ends before the "&" at 27, giving "b7". The last value has no "&"
    // after it and runs to the end; a missing key gives an empty result.
    const qsizetype from = target.indexOf(key + "=");
    if (from < 0)
        return {};
    const qsizetype start = from + key.size() + 1;
    const qsizetype end = target.indexOf('&', start);
    return target.mid(start, end < 0 ? -1 : end - start);
}

TEST_F(ChatSync, TheCatchUpStopsAtSignOutAndTheNextStartFinishesIt)
{
    constexpr int kBehind = 300;
    HttpFixture http;
    int syncs = 0;
    http.setHandler([&](const HttpFixture::Request &request) -> HttpFixture::Response {
        if (request.target == "/v1/conversations")
            return {200, R"({"code":0,"data":{"conversations":)" + groupsBehind(kBehind) + "}}"};
        if (!request.target.startsWith("/v1/sync"))
            return {200, R"({"code":0,"data":{}})"};
        ++syncs;
        const QByteArray id = queryValue(request.target, "conversation_id");
        // A conversation has just the one message, so a request from any later seq gets an empty
        // page. From 0, b7 gets message m-b7 with client id c-b7.
        if (queryValue(request.target, "after_seq") != "0")
            return {200, R"({"code":0,"data":{"messages":[]}})"};
        return {200, R"({"code":0,"data":{"messages":[{"conversation_id":")" + id +
                         R"(","msg_id":"m-)" + id + R"(","sender_id":"u2","client_msg_id":"c-)" +
                         id +
                         R"(","seq":1,"server_ts":5,"type":1,"content":"{\"text\":\"hi\"}"}]}})"};
    });
    const auto open = [&](TestClient &client) {
        AuthSession session;
        session.baseUrl = http.baseUrl();
        session.accessToken = "access";
        session.refreshToken = "refresh";
        session.userId = "u1";
        session.deviceId = "device-1";
        client.service = runTask(ChatService::open(*client.db, session, fastOptions(client)));
    };
    // A sync mark of 1 equals the last seq in the list, so that conversation is complete.
    const auto caughtUp = [](TestClient &client) {
        int complete = 0;
        for (int i = 0; i < kBehind; ++i)
            complete += runTask(client.dao().syncMark(QString("b%1").arg(i))) == 1 ? 1 : 0;
        return complete;
    };
    TestClient client;
    client.db = std::make_unique<db::AppDatabase>(client.dir.filePath("wexa.sqlite"));
    open(client);
    // Twelve requests show that the catch-up is well under way, while most of the 300 are still to
    // come.
    ASSERT_TRUE(waitUntil([&] { return syncs >= 12; }));
    runTask(client->logout());
    const int atSignOut = syncs;
    // Only the syncs already on their way reach the server after the sign-out.
    waitUntil([&] { return syncs > atSignOut + 6; }, 500);
    EXPECT_LE(syncs, atSignOut + 6);
    // The count is taken from the store, not from the requests: an answer cut off by the sign-out
    // may have been served without being stored.
    const int done = caughtUp(client);
    EXPECT_LT(done, kBehind);

    // Nothing is lost: the next start catches up the rest, and each conversation once.
    client.service.reset();
    // Counting starts again for the second start, which uses the same store and so knows what is
    // done. With 14 complete, 286 remain and at most 292 requests are allowed.
    syncs = 0;
    open(client);
    ASSERT_TRUE(waitUntil([&] { return caughtUp(client) == kBehind; }, 30000));
    EXPECT_LE(syncs, kBehind - done + 6);
    EXPECT_EQ(client.messages("b0").size(), 1);
    EXPECT_EQ(client.messages(QString("b%1").arg(kBehind - 1)).size(), 1);
}

TEST_F(ChatSync, ACatchUpCutByADisconnectLosesNothing)
{
    constexpr int kGroups = 12;
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    auto b = openClient(bob, bob.auth);
    ASSERT_TRUE(b->waitReady());
    QStringList groups;
    for (int i = 0; i < kGroups; ++i)
        groups.append(runTask((*b)->createGroup(QString("g%1").arg(i), {alice.auth.user.id})));
    // Alice has not connected yet, so she can get these texts only through the catch-up of her
    // first start.
    for (const QString &group : std::as_const(groups))
        sendText(*b, group, "while away");

    // Alice's first start: every group is behind. Several syncs are at the server at once.
    TcpRelay relay(server->port());
    // The requests pass and the server answers them, but the answers stay at the relay. The cut
    // thus hits syncs that the server regards as served.
    relay.holdAnswers("/v1/sync");
    auto a = openClient(alice, alice.auth, relay.baseUrl());
    ASSERT_TRUE(waitUntil([&] { return relay.held() >= 2; }));
    // The stored list is usable meanwhile.
    ASSERT_TRUE(waitUntil([&] { return runTask(a->dao().allConversations()).size() >= kGroups; }));

    relay.setOnline(false);
    // The client must have seen the cut; otherwise the wait for ready below could be met by the
    // old connection.
    ASSERT_TRUE(waitUntil([&] { return (*a)->wsState().value() != WsState::ready; }));
    // The hold ends while the line is still down, so the syncs after the reconnection get their
    // answers.
    relay.release();
    relay.setOnline(true);
    ASSERT_TRUE(a->waitReady(30000));
    for (const QString &group : std::as_const(groups))
        EXPECT_TRUE(hasText(*a, group, "while away", 30000)) << group.toStdString();
}

// ---- History that the user removed stays removed; merges never lower ----

TEST_F(ChatSync, ClearedHistoryAndADeletedNewestMessageStayGoneAfterReconnecting)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    auto a = openClient(alice, alice.auth);
    auto b = openClient(bob, bob.auth);
    ASSERT_TRUE(a->waitReady() && b->waitReady());
    const QString cleared = directOf(*b, alice);
    const QString group = runTask((*b)->createGroup("g", {alice.auth.user.id}));
    for (const char *text : {"one", "two", "three"}) {
        sendText(*b, cleared, text);
        sendText(*b, group, text);
    }
    ASSERT_TRUE(hasText(*a, cleared, "three") && hasText(*a, group, "three"));

    runTask((*a)->clearHistory(cleared));
    const QString newest = a->messages(group).last().clientMsgId;
    // The message is removed from Alice's store alone; the server still has it. A catch-up that
    // starts at the highest stored seq would therefore fetch "three" again.
    runTask(a->dao().deleteMessage(newest));

    reopen(*a, alice);
    ASSERT_TRUE(a->waitReady());
    // A message sent after the reconnection arrives; nothing before it comes back.
    sendText(*b, cleared, "after");
    sendText(*b, group, "after");
    ASSERT_TRUE(hasText(*a, cleared, "after") && hasText(*a, group, "after"));
    // One more explicit sync of both, so that the result does not rest on the reconnection alone.
    runTask((*a)->syncConversation(cleared));
    runTask((*a)->syncConversation(group));
    // The one message left is "after". In the group "two" stays, which shows that only the deleted
    // message is kept out.
    EXPECT_EQ(a->messages(cleared).size(), 1);
    EXPECT_EQ(countText(*a, group, "three"), 0);
    EXPECT_EQ(countText(*a, group, "two"), 1);
}

TEST_F(ChatSync, AListAnswerOlderThanAPushAndAReadMarkLowersNothing)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    TcpRelay relay(server->port());
    auto a = openClient(alice, alice.auth, relay.baseUrl());
    auto b = openClient(bob, bob.auth);
    ASSERT_TRUE(a->waitReady() && b->waitReady());
    const QString group = runTask((*b)->createGroup("before", {alice.auth.user.id}));
    sendText(*b, group, "old");
    ASSERT_TRUE(hasText(*a, group, "old"));
    ASSERT_TRUE(waitUntil([&] { return a->conversation(group).has_value(); }));

    // The list is read by the server now (with the new name that tells its merge apart); its
    // answer reaches the client only after a newer push and a read mark are stored.
    runTask((*b)->renameGroup(group, "renamed"));
    // Only answers to the list request are held, so pushes still reach Alice through the same
    // relay, and Bob does not use it at all.
    relay.holdAnswers("/v1/conversations");
    auto refresh = (*a)->refreshConversations();
    // A held answer means that the server has already read the list, with "old" as the last
    // message. What is sent from here on cannot be in it.
    ASSERT_TRUE(waitUntil([&] { return relay.held() > 0; }));
    sendText(*b, group, "newer");
    ASSERT_TRUE(hasText(*a, group, "newer"));
    const qint64 newest = a->conversation(group)->lastSeq;
    runTask((*a)->markRead(group, newest));
    runTask((*a)->markRead(group, newest - 1)); // a late, lower mark changes nothing
    relay.release();
    runTask(std::move(refresh));
    // The merge's store job is queued when its answer is cached; reads queue after it.
    ASSERT_TRUE(waitUntil([&] { return (*a)->convDto(group)->name == "renamed"; }));

    // The merge takes the new name but must keep the higher values. If "old" has seq 1 and "newer"
    // seq 2, the late answer says 1 and the row stays at 2, read up to 2, with nothing unread.
    const db::Conversation row = *a->conversation(group);
    EXPECT_EQ(row.name, "renamed");
    EXPECT_EQ(row.lastSeq, newest);
    EXPECT_EQ(row.readSeq, newest);
    EXPECT_EQ(row.lastText, "newer");
    EXPECT_EQ((*a)->unreadOf(row), 0);
}

} // namespace
