/*
 * Tests the live queries of the chat DAO: a test subscribes with a QObject as context, commits
 * writes through runTask, and waits with waitUntil until a delivery shows the expected rows.
 * Deliveries arrive some time after the commit and several commits may share one, so the checks
 * look at the content of the latest delivery rather than count one per write. A second group of
 * tests rebuilds the conversation list from the reported changes and compares it with what the
 * store holds.
 */
#include "db_fixture.h"

#include <QMap>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace wexa::db;
using namespace wexa::db::testing;

namespace
{

class WatchTest : public DbTest
{
};

// Records every delivery of a stream.
template <typename T> struct Recorder {
    QList<T> deliveries;
    bool has() const { return !deliveries.isEmpty(); }
    // Needs at least one delivery, so wait for has() first. The reference is not to be kept, since
    // appending the next delivery can move the elements.
    const T &last() const { return deliveries.last(); }
};

QStringList ids(const QList<Message> &rows)
{
    QStringList out;
    for (const Message &m : rows)
        out << m.clientMsgId;
    return out;
}

QStringList ids(const QList<Conversation> &rows)
{
    QStringList out;
    for (const Conversation &c : rows)
        out << c.id;
    return out;
}

TEST_F(WatchTest, MessagesDeliverTheNewest200OldestFirst)
{
    runTask(db->run([](DbConnection &c) {
        // The literal created_at of 1 matters: acknowledged rows have to sort by server_ts,
        // because by created_at the pending row at 2405 would land after them all.
        auto statement = c.prepare(
            R"(INSERT INTO "messages" ("client_msg_id", "conversation_id", "msg_id", "sender_id",)"
            R"( "seq", "server_ts", "content", "created_at") VALUES (?, 'c1', ?, 'u', ?, ?, '{}', 1))");
        for (int i = 1; i <= 249; ++i) {
            bindText(*statement, 1, QString("r%1").arg(i));
            bindText(*statement, 2, QString("m%1").arg(i));
            statement->bind(3, i);
            statement->bind(4, 10 * i);
            statement->exec();
            // Returns the statement to its start so the next round can bind and execute it again.
            statement->reset();
        }
    }));
    // Not acknowledged: sorts by its creation time, between seq 240 and 241.
    runTask(dao().insertPending(pending("c1", "own", 2405)));
    // A row of another conversation with a far later time: if the filter on "c1" leaked, it would
    // take the last place from r249.
    runTask(dao().insertRemote(remote("c2", "elsewhere", 1, 999999)));

    QObject context;
    Recorder<QList<Message>> recorder;
    dao().watchMessages("c1").subscribe(
        &context, [&](const QList<Message> &rows) { recorder.deliveries << rows; });
    ASSERT_TRUE(waitUntil([&] { return recorder.has(); }));
    const QStringList got = ids(recorder.last());
    // "c1" holds 249 numbered rows plus "own", 250 in all, so the newest 200 drop r1 to r50 and
    // begin at r51.
    ASSERT_EQ(got.size(), 200);
    EXPECT_EQ(got.first(), "r51");
    EXPECT_EQ(got.last(), "r249");
    // With r51 at index 0, r240 is at 189, "own" at 190 and r241 at 191. A missing "own" would
    // give -1 and fail here.
    EXPECT_EQ(got.indexOf("own"), got.indexOf("r240") + 1);
    EXPECT_EQ(got.indexOf("r241"), got.indexOf("own") + 1);

    // Every committed change to "messages" brings a new result.
    runTask(dao().insertRemote(remote("c1", "r250", 250, 2500)));
    ASSERT_TRUE(waitUntil([&] { return ids(recorder.last()).last() == "r250"; }));
    EXPECT_EQ(ids(recorder.last()).first(), "r52");
    // A recall changes the row in place and leaves the ids as they were, so the wait has to look
    // at the state.
    runTask(dao().markRecalled("c1", "m-r250"));
    ASSERT_TRUE(waitUntil([&] { return recorder.last().last().state == 1; }));
    // Even a change to another conversation's rows re-runs the query.
    const auto before = recorder.deliveries.size();
    // The rows of "c1" stay the same here, so a growing delivery count is the one sign of the
    // re-run.
    runTask(dao().deleteMessages("c2"));
    EXPECT_TRUE(waitUntil([&] { return recorder.deliveries.size() > before; }));
}

TEST_F(WatchTest, ConversationsOrderByLastAtOrElseLastSeq)
{
    auto add = [&](const QString &id, std::optional<qint64> lastAt, qint64 lastSeq) {
        runTask(dao().upsertConversation(ConversationsCompanion{
            .id = id, .type = QString("group"), .lastSeq = lastSeq, .lastAt = lastAt}));
    };
    add("a", 500, 1);
    add("b", std::nullopt, 700);
    add("c", 100, 5);
    add("d", std::nullopt, 0);
    add("e", 100, 9);

    QObject context;
    Recorder<QList<Conversation>> recorder;
    dao().watchConversations().subscribe(
        &context, [&](const QList<Conversation> &rows) { recorder.deliveries << rows; });
    ASSERT_TRUE(waitUntil([&] { return recorder.has(); }));
    // The sort keys are b 700 (its lastSeq), a 500, e 100, c 100 and d 0. On the tie at 100, e
    // comes first with lastSeq 9 against 5.
    EXPECT_EQ(ids(recorder.last()), QStringList({"b", "a", "e", "c", "d"}));

    runTask(dao().bumpConversation("d", 900, "new", "u", 1));
    ASSERT_TRUE(waitUntil([&] { return ids(recorder.last()).first() == "d"; }));
    EXPECT_EQ(recorder.last().first().lastText, "new");
}

// The list with its changes: a subscriber that keeps only the changed rows of each delivery
// ends with the store's rows after every kind of write, coalesced deliveries included.
struct ListStep {
    // Becomes the suffix of the test name, so it must be unique and free of spaces and dashes.
    const char *name;
    std::function<void(AppDatabase &)> write;
};

class ListChangesTable : public WatchTest, public ::testing::WithParamInterface<ListStep>
{
};

// Keying by id makes comparisons independent of row order, which is why the order needs its own
// check.
QMap<QString, Conversation> byId(const QList<Conversation> &rows)
{
    QMap<QString, Conversation> map;
    for (const Conversation &row : rows)
        map.insert(row.id, row);
    return map;
}

TEST_P(ListChangesTable, ChangedRowsAloneKeepASubscriberInStep)
{
    for (const char *id : {"c1", "c2", "c3", "c4"})
        runTask(dao().upsertConversation(conversation(id)));
    // Gives the case "another_account_signs_in" a stored user that differs from "other".
    runTask(dao().setMetaValue("auth.user_id", "me"));
    QObject context;
    QMap<QString, Conversation> mirror;
    QList<Conversation> delivered;
    int deliveries = 0;
    dao().watchConversationChanges().subscribe(&context, [&](const ConversationListChange &c) {
        ++deliveries;
        delivered = c.rows;
        // Without a change set the delivery stands for the whole list and replaces the mirror.
        // Otherwise the mirror must be fed from the changes alone, a value meaning insert or
        // overwrite and an empty one meaning removal; copying rows here would hide a missing
        // change.
        if (!c.changed) {
            mirror = byId(c.rows);
            return;
        }
        for (auto it = c.changed->cbegin(); it != c.changed->cend(); ++it) {
            if (it.value())
                mirror.insert(it.key(), *it.value());
            else
                mirror.remove(it.key());
        }
    });
    // The write must come after the first delivery, or the starting result could already contain
    // it and no change would be tested.
    ASSERT_TRUE(waitUntil([&] { return deliveries > 0; }));
    // Two writes in a row: their deliveries may be coalesced.
    GetParam().write(*db);
    // Also gives the rolled back case a commit to wait for, as that job leaves none of its own.
    runTask(dao().bumpConversation("c4", 50, "after", "u", 2));
    const QMap<QString, Conversation> truth = byId(runTask(dao().allConversations()));
    ASSERT_TRUE(waitUntil([&] { return mirror == truth; }));
    EXPECT_EQ(byId(delivered), truth);
    // In the store's order: newest first.
    for (qsizetype i = 1; i < delivered.size(); ++i)
        EXPECT_GE(delivered[i - 1].lastAt.value_or(delivered[i - 1].lastSeq),
                  delivered[i].lastAt.value_or(delivered[i].lastSeq));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ListChangesTable,
    ::testing::Values(
        ListStep{"bump",
                 [](AppDatabase &db) {
                     runTask(db.chatDao().bumpConversation("c3", 900, "new", "u", 1));
                 }},
        ListStep{"insert",
                 [](AppDatabase &db) {
                     runTask(db.chatDao().upsertConversation(conversation("n1", "group")));
                 }},
        ListStep{"delete", [](AppDatabase &db) { runTask(db.chatDao().deleteConversation("c2")); }},
        ListStep{"delete_and_insert_again_in_one_job",
                 [](AppDatabase &db) {
                     runTask(db.run([](DbConnection &c) {
                         // Both statements touch the same id in one job, so the net change must be
                         // the new row with last_at 77. Reporting just the removal would lose c1
                         // from the mirror.
                         c.prepare(R"(DELETE FROM "conversations" WHERE "id" = 'c1')")->exec();
                         c.prepare(R"(INSERT INTO "conversations" ("id", "type", "last_at") )"
                                   R"(VALUES ('c1', 'group', 77))")
                             ->exec();
                     }));
                 }},
        ListStep{"rolled_back_job",
                 [](AppDatabase &db) {
                     auto failing = db.run([](DbConnection &c) {
                         c.prepare(R"(UPDATE "conversations" SET "name" = 'x' WHERE "id" = 'c2')")
                             ->exec();
                         // The exception undoes the update and comes back out of runTask. If the
                         // name 'x' still reached the subscriber, the mirror would differ from the
                         // store.
                         throw std::runtime_error("undone");
                     });
                     EXPECT_THROW(runTask(std::move(failing)), std::runtime_error);
                 }},
        ListStep{"many_rows_at_once",
                 [](AppDatabase &db) {
                     QList<ServerConversation> list;
                     for (int i = 0; i < 300; ++i)
                         list.append({.id = QString("g%1").arg(i), .type = "group", .lastSeq = i});
                     runTask(db.chatDao().mergeConversations(list));
                 }},
        ListStep{
            "another_account_signs_in",
            [](AppDatabase &db) { EXPECT_TRUE(runTask(db.chatDao().claimForUser("other"))); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WatchTest, EverySubscriberStartsWithTheCurrentResult)
{
    runTask(dao().upsertConversation(conversation("c1")));
    QObject context;
    Recorder<QList<Conversation>> first;
    auto stream = dao().watchConversations();
    stream.subscribe(&context, [&](const auto &rows) { first.deliveries << rows; });
    ASSERT_TRUE(waitUntil([&] { return first.has(); }));
    runTask(dao().upsertConversation(conversation("c2")));
    ASSERT_TRUE(waitUntil([&] { return first.last().size() == 2; }));

    Recorder<QList<Conversation>> second;
    stream.subscribe(&context, [&](const auto &rows) { second.deliveries << rows; });
    ASSERT_TRUE(waitUntil([&] { return second.has(); }));
    // Checks the first delivery, not the last, so a stale one-row result followed by a correction
    // would fail.
    EXPECT_EQ(second.deliveries.first().size(), 2);
}

TEST_F(WatchTest, SubscriptionEndsWithItsContext)
{
    runTask(dao().upsertConversation(conversation("c1")));
    auto gone = std::make_unique<QObject>();
    QObject staying;
    int goneCount = 0;
    Recorder<QList<Conversation>> stays;
    dao().watchConversations().subscribe(gone.get(), [&](const auto &) { ++goneCount; });
    dao().watchConversations().subscribe(&staying,
                                         [&](const auto &rows) { stays.deliveries << rows; });
    ASSERT_TRUE(waitUntil([&] { return goneCount == 1 && stays.has(); }));

    gone.reset();
    runTask(dao().bumpConversation("c1", 5, "x", "u", 5));
    // The surviving subscriber serves as the signal that the write has been delivered; checking
    // goneCount without this wait could pass too early.
    ASSERT_TRUE(waitUntil([&] { return stays.last().first().lastSeq == 5; }));
    EXPECT_EQ(goneCount, 1);

    // Deleting the handle ends it too.
    int handleCount = 0;
    WatchHandle *handle =
        dao().watchConversations().subscribe(&staying, [&](const auto &) { ++handleCount; });
    ASSERT_TRUE(waitUntil([&] { return handleCount == 1; }));
    // The context is still alive here, so the deletion alone must end the subscription.
    delete handle;
    runTask(dao().bumpConversation("c1", 6, "y", "u", 6));
    ASSERT_TRUE(waitUntil([&] { return stays.last().first().lastSeq == 6; }));
    EXPECT_EQ(handleCount, 1);
}

// QCoro tasks start when called, so all writes are under way before the first is awaited. The
// count must not be negative, since the cast would turn it into a huge reserve.
QCoro::Task<void> burst(ChatDao &dao, int count)
{
    std::vector<QCoro::Task<void>> writes;
    writes.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i)
        writes.push_back(dao.bumpConversation("c1", i, QString::number(i), "u", i));
    for (auto &w : writes)
        co_await std::move(w);
}

TEST_F(WatchTest, BurstOfCommitsIsCoalescedIntoFewDeliveries)
{
    runTask(dao().upsertConversation(conversation("c1")));
    QObject context;
    Recorder<QList<Conversation>> recorder;
    dao().watchConversations().subscribe(
        &context, [&](const QList<Conversation> &rows) { recorder.deliveries << rows; });
    ASSERT_TRUE(waitUntil([&] { return recorder.has(); }));
    // Taken after the first delivery, so the initial query run does not count towards the burst.
    const DbStats before = db->stats();

    runTask(burst(dao(), 1000));
    ASSERT_TRUE(waitUntil([&] { return recorder.last().first().lastSeq == 1000; }));
    EXPECT_EQ(recorder.last().first().lastText, "1000");
    EXPECT_LT(recorder.deliveries.size(), 100);
    // Limits query runs as well as callbacks: merging deliveries after running the query 1000
    // times would not pass.
    EXPECT_LT(db->stats().watchRuns - before.watchRuns, 100u);
}

} // namespace
