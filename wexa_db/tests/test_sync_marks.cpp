// Sync marks and the store operations that keep them: a conversation's history is complete up
// to its mark, the mark never hides a hole and never moves back; list merges only raise; an
// account switch leaves nothing of the previous account.
#include "db_fixture.h"

#include <QFile>
#include <SQLiteCpp/Database.h>

using namespace wexa::db;
using namespace wexa::db::testing;

namespace
{

// Fixture for tests that feed received messages into conversation c1 and watch its sync mark. The
// helpers build predictable messages, so the tests can state expected texts and times as plain
// numbers.
class SyncMarkTest : public DbTest
{
protected:
    // One received message as the chat service hands it over.
    static ArrivedMessage arrived(qint64 seq, Arrival how = Arrival::Remote,
                                  const QString &key = {})
    {
        ArrivedMessage m;
        // Seq 7 gives key r7, time 1007 and preview "text 7"; the tests below rely on these
        // values. A key is passed when the message must meet a pending row already stored under
        // that key.
        m.row = remote("c1", key.isEmpty() ? QString("r%1").arg(seq) : key, seq, 1000 + seq);
        m.preview = QString("text %1").arg(seq);
        m.arrival = how;
        return m;
    }

    // Stores the seqs as one batch in c1 and returns the mark afterwards. Without pageAfter they
    // count as pushes, which say nothing about the seqs between them. With it they are the
    // server's answer to "what follows this seq", so gaps inside the page are known to be empty.
    qint64 apply(QList<qint64> seqs, std::optional<qint64> pageAfter = std::nullopt)
    {
        QList<ArrivedMessage> batch;
        for (const qint64 seq : seqs)
            batch.append(arrived(seq));
        return runTask(dao().applyArrivals("c1", batch, pageAfter));
    }

    Conversation conv(const QString &id = "c1")
    {
        // A missing conversation gives a default one, so the caller's checks fail with a readable
        // difference instead of reading an empty optional.
        return runTask(dao().conversationById(id)).value_or(Conversation{});
    }
};

// A step: messages pushed one by one (no pageAfter), or a sync page asked after a seq.
struct Step {
    QList<qint64> seqs;
    std::optional<qint64> pageAfter;
};

// A named series of steps applied to an empty conversation, with the mark it must end at.
struct MarkCase {
    const char *name;
    std::vector<Step> steps;
    qint64 mark; // after the last step
};

class MarkTable : public SyncMarkTest, public ::testing::WithParamInterface<MarkCase>
{
};

TEST_P(MarkTable, TheMarkCoversOnlyHistoryWithoutAHole)
{
    runTask(dao().upsertConversation(conversation("c1")));
    qint64 mark = 0;
    for (const Step &step : GetParam().steps) {
        // Asks whether a value is present, not whether it is nonzero: pageAfter 0 is a real page,
        // the one from the start of the history.
        if (step.pageAfter) {
            mark = apply(step.seqs, step.pageAfter);
        } else {
            // Each push is a batch of its own, so the mark is worked out anew after every single
            // seq.
            for (const qint64 seq : step.seqs)
                mark = apply({seq});
        }
    }
    EXPECT_EQ(mark, GetParam().mark);
    // The mark returned by the last step must also be the one stored.
    EXPECT_EQ(runTask(dao().syncMark("c1")), GetParam().mark);
}

// In a step {} means pushes, while 0 means a page from the start. In
// AHoleFilledLaterJoinsWhatFollows the mark is 1 after seq 1, stays 1 when 3 and 4 arrive, and
// jumps to 4 when 2 closes the hole. In APageCompletesUpToItsLastSeq the server skipped 3 and 4
// itself, so the mark reaches 5. A page asked after 9 with the mark at 1 leaves 2..9 unknown, so
// the mark must not move.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkTable,
    ::testing::Values(
        MarkCase{"PushesThatAreEachTheNextSeq", {{{1, 2, 3}, {}}}, 3},
        MarkCase{"APushAboveAHoleLeavesTheMark", {{{1, 2}, {}}, {{5}, {}}}, 2},
        MarkCase{"AHoleFilledLaterJoinsWhatFollows", {{{1}, {}}, {{3, 4}, {}}, {{2}, {}}}, 4},
        MarkCase{"APageCompletesUpToItsLastSeq", {{{1, 2, 5}, 0}}, 5},
        MarkCase{"APageAfterThePushThatCameFirst", {{{600}, {}}, {{1, 2, 3}, 0}}, 3},
        MarkCase{"APageAskedAboveTheMarkCompletesNothing", {{{1}, {}}, {{10, 11}, 9}}, 1},
        MarkCase{"AnEmptyPageCompletesNothing", {{{1}, {}}, {{}, 1}}, 1},
        MarkCase{"AnOlderPageNeverLowersTheMark", {{{1, 2, 3, 4}, 0}, {{2, 3}, 1}}, 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SyncMarkTest, ConversationColumnsFollowOnlyTheNewestSeq)
{
    runTask(dao().upsertConversation(conversation("c1")));
    apply({7});
    // Storing 6 after 7 must not take the preview back to "text 6"; the conversation's last
    // columns go by the highest seq and not by the latest write.
    apply({5, 6}, 4); // an older page stored after the newer push
    Conversation c = conv();
    EXPECT_EQ(c.lastSeq, 7);
    EXPECT_EQ(c.lastText, "text 7");
    EXPECT_EQ(c.lastAt, 1007);
    apply({8});
    EXPECT_EQ(conv().lastText, "text 8");
}

TEST_F(SyncMarkTest, OwnEchoConfirmsThePendingRowAndAckMarksItSent)
{
    runTask(dao().upsertConversation(conversation("c1")));
    runTask(dao().insertPending(pending("c1", "own-1", 10)));
    runTask(dao().insertPending(pending("c1", "own-2", 11)));
    // The key own-1 ties the echo to the pending row, which gets its seq instead of a second row
    // being added. The ack does the same for own-2.
    runTask(dao().applyArrivals("c1", {arrived(1, Arrival::Echo, "own-1")}));
    const qint64 mark = runTask(dao().applyArrivals("c1", {arrived(2, Arrival::Ack, "own-2")}));
    EXPECT_EQ(mark, 2);
    const QList<Message> rows = runTask(dao().searchMessages("c1", ""));
    // Two rows, not four: both arrivals were merged into the rows the user's own sends had
    // created.
    ASSERT_EQ(rows.size(), 2);
    for (const Message &m : rows)
        EXPECT_EQ(m.status, "sent") << m.clientMsgId.toStdString();
    EXPECT_TRUE(runTask(dao().pendingOf("c1")).isEmpty());
}

TEST_F(SyncMarkTest, ClearedHistoryStaysClearedAndKnownHolesAreNotFetched)
{
    runTask(dao().upsertConversation(conversation("c1")));
    apply({1, 2, 3});
    apply({9}); // a hole 4..8, and the list says the newest is 12
    ServerConversation listed{.id = "c1", .type = "direct", .lastSeq = 12};
    // Raises the last known seq to 12 without storing a message, so seqs 4..8 and 10..12 are now
    // missing from the file.
    runTask(dao().mergeConversation(listed));
    runTask(dao().clearHistory("c1", 5000));
    EXPECT_TRUE(runTask(dao().searchMessages("c1", "")).isEmpty());
    // Clearing moves the mark from 3 to the newest known seq, 12. Had it stayed at 3, the next
    // sync would ask for what follows 3 and bring back cleared messages.
    EXPECT_EQ(runTask(dao().syncMark("c1")), 12);
    const Conversation c = conv();
    EXPECT_EQ(c.lastText, "");
    // The time passed to clearHistory stays as the conversation's last time, although no message
    // is left.
    EXPECT_EQ(c.lastAt, 5000);
    EXPECT_EQ(c.lastSeq, 12);
    // A push or a sync page that was in flight while the history was cleared brings nothing
    // back, not even the preview; a new message after the mark still lands.
    EXPECT_EQ(apply({2, 9, 11}, 0), 12);
    EXPECT_TRUE(runTask(dao().searchMessages("c1", "")).isEmpty());
    EXPECT_EQ(conv().lastText, "");
    // Seq 13 is the first above the cleared range, so it is stored and the mark follows it.
    EXPECT_EQ(apply({13}, 12), 13);
    EXPECT_EQ(runTask(dao().searchMessages("c1", "")).size(), 1);
}

TEST_F(SyncMarkTest, ListMergeOnlyRaisesAndKeepsANewerPreview)
{
    runTask(dao().upsertConversation(conversation("c1")));
    // One page from the start: seqs 1..5 are stored and the mark is 5.
    apply({1, 2, 3, 4, 5}, 0);
    runTask(dao().raiseReadSeq("c1", 5));
    runTask(dao().raiseReadSeq("c1", 2)); // a late, lower read mark
    EXPECT_EQ(conv().readSeq, 5);

    // The server's list was made before seq 5 and the read mark arrived.
    ServerConversation stale{.id = "c1",
                             .type = "direct",
                             .name = "",
                             .lastSeq = 3,
                             .lastAt = 1003,
                             .readSeq = 1,
                             .lastText = QString("text 3"),
                             .lastSenderId = QString("u9")};
    // The merge returns the conversation's sync mark, still 5. Each value of the stale list is
    // lower than the stored one, so none of them may be taken over.
    EXPECT_EQ(runTask(dao().mergeConversation(stale)), 5);
    Conversation c = conv();
    EXPECT_EQ(c.lastSeq, 5);
    EXPECT_EQ(c.readSeq, 5);
    EXPECT_EQ(c.lastText, "text 5");
    EXPECT_EQ(c.lastAt, 1005);

    // A newer one wins; without a last message the stored preview stays.
    ServerConversation newer{.id = "c1",
                             .type = "direct",
                             .lastSeq = 9,
                             .lastAt = 2000,
                             .readSeq = 7,
                             .hasPeer = true,
                             .peerUserId = "u2",
                             .peerWexaNo = 42,
                             .peerAccount = "bob"};
    // The last seq rises to 9 but the mark stays at 5, because 6..9 are only announced by the list
    // and not stored. A mark of 9 would hide them from the next sync.
    EXPECT_EQ(runTask(dao().mergeConversation(newer)), 5);
    c = conv();
    EXPECT_EQ(c.lastSeq, 9);
    EXPECT_EQ(c.readSeq, 7);
    EXPECT_EQ(c.lastAt, 2000);
    // The newer entry has a time but no last text, so the time moves on and the old preview stays.
    EXPECT_EQ(c.lastText, "text 5");
    EXPECT_EQ(c.peerWexaNo, 42);
}

TEST_F(SyncMarkTest, AListMergeReturnsEachConversationsMarkInOrder)
{
    runTask(dao().upsertConversation(conversation("c1")));
    apply({1, 2, 3, 4, 5}, 0);
    const QList<ServerConversation> list{
        {.id = "new", .type = "group", .name = "g", .lastSeq = 8},
        {.id = "c1", .type = "direct", .lastSeq = 3, .readSeq = 2},
    };
    // The marks come in the order of the list, so a caller can pair them by index. The new
    // conversation has mark 0 although its last seq is 8, as none of its messages are stored yet.
    EXPECT_EQ(runTask(dao().mergeConversations(list)), (QList<qint64>{0, 5}));
    EXPECT_EQ(conv().lastSeq, 5); // the stale entry raised nothing
    const auto added = runTask(dao().conversationById("new"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->lastSeq, 8);
    EXPECT_EQ(added->name, "g");
}

// The list path reads every stored row and mark once; it must merge exactly as one entry at a
// time does, also for an id the list names twice.
struct ListMergeCase {
    const char *name;
    QList<ServerConversation> list;
};

// Runs one list through mergeConversations and then entry by entry through mergeConversation, each
// time from the same seeded store, and compares the results.
class ListMergeTable : public SyncMarkTest, public ::testing::WithParamInterface<ListMergeCase>
{
protected:
    // c1 holds seqs 1..5 with read mark 5 and a peer; c2 is empty.
    void seed()
    {
        runTask(dao().upsertConversation(conversation("c1")));
        runTask(dao().upsertConversation(conversation("c2", "group")));
        apply({1, 2, 3, 4, 5}, 0);
        runTask(dao().raiseReadSeq("c1", 5));
        // The peer is stored through a merge with hasPeer set. Later entries in the table leave
        // hasPeer unset, which lets them show whether the stored peer survives.
        runTask(dao().mergeConversation({.id = "c1",
                                         .type = "direct",
                                         .lastSeq = 5,
                                         .hasPeer = true,
                                         .peerUserId = "u2",
                                         .peerWexaNo = 7,
                                         .peerAccount = "bob"}));
    }
};

TEST_P(ListMergeTable, TheListMergesLikeItsEntriesOneByOne)
{
    seed();
    const QList<qint64> marks = runTask(dao().mergeConversations(GetParam().list));
    const QList<Conversation> merged = runTask(dao().allConversations());

    // The connection has to be closed before its file is removed. The new database object then
    // builds an empty store, and seed() brings it to the same start as the first run.
    db.reset();
    QFile::remove(dbPath());
    db = std::make_unique<AppDatabase>();
    seed();
    QList<qint64> oneByOne;
    for (const ServerConversation &entry : GetParam().list)
        oneByOne.append(runTask(dao().mergeConversation(entry)));
    EXPECT_EQ(marks, oneByOne);
    // Compares whole conversations and their order, so a column that only one of the two paths
    // writes shows up here.
    EXPECT_EQ(merged, runTask(dao().allConversations()));
}

// The ids listed twice are the hard case, since a stored row read once goes out of date after the
// first entry. For c1 the read mark starts at 5: the entry with 2 leaves it, the entry with 6
// raises it to 6, while the last seq goes to 8 and ignores the later 6. The second c3 entry must
// meet the row that the first one has just created.
INSTANTIATE_TEST_SUITE_P(
    Merges, ListMergeTable,
    ::testing::Values(
        ListMergeCase{"stale_entry_keeps_stored_values",
                      {{.id = "c1",
                        .type = "direct",
                        .lastSeq = 3,
                        .lastAt = 1,
                        .readSeq = 1,
                        .lastText = QString("old"),
                        .lastSenderId = QString("u9")}}},
        ListMergeCase{"newer_entry_raises_and_keeps_the_peer",
                      {{.id = "c1", .type = "direct", .lastSeq = 9, .lastAt = 2000, .readSeq = 7},
                       {.id = "c2", .type = "group", .name = "renamed", .lastSeq = 1}}},
        ListMergeCase{"new_conversation_and_an_id_listed_twice",
                      {{.id = "c3", .type = "group", .name = "g", .lastSeq = 4, .readSeq = 4},
                       {.id = "c3", .type = "group", .name = "g", .lastSeq = 2, .readSeq = 1},
                       {.id = "c1", .type = "direct", .lastSeq = 8, .readSeq = 2},
                       {.id = "c1", .type = "direct", .lastSeq = 6, .readSeq = 6}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SyncMarkTest, AListThatBringsNothingNewWritesNothing)
{
    const QList<ServerConversation> list{
        {.id = "c1", .type = "direct", .lastSeq = 3, .lastAt = 1003, .readSeq = 2},
        {.id = "c2", .type = "group", .name = "g", .lastSeq = 1, .lastText = QString("hi")},
    };
    runTask(dao().mergeConversations(list));
    // total_changes() counts rows written by its own connection since it was opened, so it has to
    // run through db, which does the merges. An update that writes equal values counts too, which
    // makes a needless write visible.
    const auto changes = [this] {
        return runTask(db->run([](DbConnection &c) {
            auto query = c.query("SELECT total_changes()");
            query->step();
            return query->int64(0);
        }));
    };
    const qint64 before = changes();
    runTask(dao().mergeConversations(list));
    EXPECT_EQ(changes(), before);
    // A raised read mark is written.
    QList<ServerConversation> read = list;
    read[0].readSeq = 3;
    runTask(dao().mergeConversations(read));
    // Exactly one row: c1 gets its new read mark, and the unchanged c2 is not written again.
    EXPECT_EQ(changes(), before + 1);
    EXPECT_EQ(conv().readSeq, 3);
}

TEST_F(SyncMarkTest, ConversationsWithPendingMessagesAreFoundInOneRead)
{
    for (const char *id : {"sent", "pending", "failed", "both"})
        runTask(dao().upsertConversation(conversation(id)));
    runTask(dao().insertPending(pending("pending", "p1", 1)));
    runTask(dao().insertPending(pending("pending", "p2", 2)));
    runTask(dao().insertPending(pending("failed", "f1", 1)));
    runTask(dao().markFailed("f1"));
    runTask(dao().insertPending(pending("both", "b1", 1)));
    runTask(dao().insertPending(pending("both", "b2", 2)));
    runTask(dao().markFailed("b2"));
    runTask(dao().insertPending(pending("sent", "s1", 1)));
    runTask(dao().markAcked("s1", "m1", 1, 2));
    // Only a message that still waits to be sent counts. A failed or acked one does not put its
    // conversation in the list, but "both" is found through b1 although b2 failed.
    QStringList found = runTask(dao().conversationsWithPending());
    // Sorted so that the test does not depend on the order in which the query returns the ids.
    found.sort();
    EXPECT_EQ(found, QStringList({"both", "pending"}));
}

TEST_F(SyncMarkTest, AConversationWithUnsentMessagesIsNeverDeletedByAMerge)
{
    for (const char *id : {"sent", "pending", "failed"}) {
        runTask(dao().upsertConversation(conversation(id)));
        runTask(dao().insertPending(pending(id, QString(id) + "-m", 1)));
    }
    runTask(dao().markAcked("sent-m", "m1", 1, 2));
    runTask(dao().markFailed("failed-m"));
    // markAcked gave the message seq 1. The batch is empty, yet applying it still lets the mark
    // run over stored seqs that follow it without a hole, from 0 to 1.
    runTask(dao().applyArrivals("sent", {}, 0)); // the mark moves over the acked seq 1
    EXPECT_EQ(runTask(dao().syncMark("sent")), 1);

    // Returns the ids really deleted. A failed message protects its conversation like a pending
    // one, as the user may still want to send it.
    EXPECT_EQ(runTask(dao().deleteConversationsUnlessUnsent({"sent", "pending", "failed"})),
              QStringList{"sent"});
    EXPECT_FALSE(runTask(dao().conversationById("sent")));
    EXPECT_TRUE(runTask(dao().conversationById("pending")));
    EXPECT_EQ(runTask(dao().pendingOf("pending")).size(), 1);
    // The mark goes with the conversation. If it stayed at 1, a conversation that came back under
    // this id would claim history the store no longer has.
    EXPECT_EQ(runTask(dao().syncMark("sent")), 0);
}

TEST_F(SyncMarkTest, AnotherAccountFindsNothingOfThePreviousOne)
{
    runTask(dao().setMetaValues({{"account", "13900000000"},
                                 {"device_id", "d1"},
                                 {"auth.refresh", "secret"},
                                 {"prefs.pinned", R"(["c1"])"},
                                 {"prefs.muted", R"(["c1"])"}}));
    EXPECT_EQ(runTask(dao().metaValue("auth.refresh")), "secret");
    // The result tells whether another user's data was removed: false for the first owner and for
    // the same user again, true for u2 below.
    EXPECT_FALSE(runTask(dao().claimForUser("u1"))); // first owner
    runTask(dao().upsertConversation(conversation("c1")));
    apply({1});
    runTask(dao().insertPending(pending("c1", "unsent", 5)));
    EXPECT_FALSE(runTask(dao().claimForUser("u1"))); // the same user again keeps all
    EXPECT_EQ(runTask(dao().allConversations()).size(), 1);

    EXPECT_TRUE(runTask(dao().claimForUser("u2")));
    EXPECT_TRUE(runTask(dao().allConversations()).isEmpty());
    EXPECT_TRUE(runTask(dao().searchAllMessages("")).isEmpty());
    EXPECT_TRUE(runTask(dao().pendingOf("c1")).isEmpty());
    // Without this reset, u2 would skip the start of a conversation that both users share.
    EXPECT_EQ(runTask(dao().syncMark("c1")), 0);
    EXPECT_EQ(runTask(dao().metaValue("prefs.pinned")), std::nullopt);
    EXPECT_EQ(runTask(dao().metaValue("prefs.muted")), std::nullopt);
    EXPECT_EQ(runTask(dao().metaValue("auth.user_id")), "u2");
    // The account name and device id were set like the other values but outlive the change of
    // user.
    EXPECT_EQ(runTask(dao().metaValue("account")), "13900000000");
    EXPECT_EQ(runTask(dao().metaValue("device_id")), "d1");
}

TEST_F(SyncMarkTest, PendingMessagesCreatedInTheSameMillisecondKeepTheirOrder)
{
    // The ids are neither in rising nor in falling order, and the times are equal, so only the
    // order of insertion can give the expected list.
    for (const char *id : {"m3", "m1", "m2", "m0"})
        runTask(dao().insertPending(pending("c1", id, 100)));
    QStringList ids;
    for (const Message &m : runTask(dao().pendingOf("c1")))
        ids << m.clientMsgId;
    EXPECT_EQ(ids, QStringList({"m3", "m1", "m2", "m0"}));
}

TEST_F(SyncMarkTest, AFileWithoutMarksStartsAtItsFirstHole)
{
    // A version-3 file written before marks existed: c1 lost 4..5, c2 starts after a clear.
    {
        // Lets the app create a current file first; the raw connection then takes the marks table
        // away and adds messages behind the app's back.
        runTask(dao().upsertConversation(conversation("c1")));
        db.reset();
        SQLite::Database raw(dbPath().toStdString(), SQLite::OPEN_READWRITE);
        // The version number stays 3, so the next open has to notice the missing table itself and
        // work out the marks from the stored messages.
        raw.exec(R"(DROP TABLE "sync_marks")");
        raw.exec(R"(INSERT INTO messages (client_msg_id, conversation_id, sender_id, seq,)"
                 R"( content, created_at) VALUES ('a', 'c1', 'u', 1, '{}', 1),)"
                 R"( ('b', 'c1', 'u', 2, '{}', 1), ('c', 'c1', 'u', 3, '{}', 1),)"
                 R"( ('d', 'c1', 'u', 6, '{}', 1), ('e', 'c1', 'u', 7, '{}', 1),)"
                 R"( ('f', 'c2', 'u', 40, '{}', 1), ('g', 'c2', 'u', 41, '{}', 1),)"
                 R"( ('p', 'c2', 'u', NULL, '{}', 1))");
        db = std::make_unique<AppDatabase>();
    }
    // c1 holds 1, 2, 3, 6 and 7, so its mark stops at 3, before the hole.
    EXPECT_EQ(runTask(dao().syncMark("c1")), 3);
    // Counting starts at the lowest stored seq, not at 1: 40 and 41 have no hole between them. The
    // row without a seq plays no part, and c3, which has no messages, gets 0.
    EXPECT_EQ(runTask(dao().syncMark("c2")), 41);
    EXPECT_EQ(runTask(dao().syncMark("c3")), 0);
    // Seeded once: later opens keep what the marks became.
    EXPECT_EQ(apply({4, 5}, 3), 7);
    // The new object is made before the old one is destroyed, but it opens the file only at its
    // first query, when the old connection is gone.
    db = std::make_unique<AppDatabase>();
    EXPECT_EQ(runTask(dao().syncMark("c1")), 7);
}

} // namespace
