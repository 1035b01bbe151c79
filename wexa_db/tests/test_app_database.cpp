/*
 * Checks how AppDatabase runs jobs: queued jobs can share a commit yet fail separately, they run
 * in the order they were issued, and a store that cannot be opened fails every query. The
 * coroutines issue several jobs before awaiting the first one, since awaiting each in turn would
 * hide both sharing and ordering.
 */
#include "db_fixture.h"

#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <QFile>

#include <latch>
#include <memory>
#include <stdexcept>

using namespace wexa::db;
using namespace wexa::db::testing;

namespace
{

class AppDatabaseTest : public DbTest
{
};

QCoro::Task<QStringList> issueWithoutWaiting(AppDatabase &db)
{
    // The worker is held until every job is queued, so they share one commit.
    auto gate = std::make_shared<std::latch>(1);
    // Blocks the worker until count_down below. The shared pointer keeps the latch alive for as
    // long as the job needs it.
    auto held = db.run([gate](DbConnection &) { gate->wait(); });
    auto insert = [](QString key) {
        return [key](DbConnection &c) {
            auto statement = c.prepare(R"(INSERT INTO "meta" ("key", "value") VALUES (?, 'v'))");
            bindText(*statement, 1, key);
            statement->exec();
        };
    };
    auto first = db.run(insert("a"));
    auto failing = db.run([](DbConnection &c) {
        // The insert succeeds before the throw, so the row "b" is there to be rolled back.
        c.database().exec(R"(INSERT INTO "meta" ("key", "value") VALUES ('b', 'v'))");
        throw std::runtime_error("job gave up");
    });
    // Reuses the key "a" of the first job, so it breaks the uniqueness of the key inside the
    // shared commit.
    auto duplicate = db.run(insert("a"));
    auto last = db.run(insert("c"));
    // Must come before the first co_await: the held job cannot finish until the latch opens.
    gate->count_down();
    co_await std::move(held);
    QStringList outcome;
    co_await std::move(first);
    outcome << "first ok";
    try {
        co_await std::move(failing);
    } catch (const std::runtime_error &e) {
        outcome << e.what();
    }
    try {
        co_await std::move(duplicate);
    } catch (const SQLite::Exception &e) {
        outcome << QString::number(e.getErrorCode());
    }
    co_await std::move(last);
    outcome << "last ok";
    co_return outcome;
}

TEST_F(AppDatabaseTest, EachJobCommitsOrRollsBackOnItsOwn)
{
    const DbStats before = db->stats();
    EXPECT_EQ(
        runTask(issueWithoutWaiting(*db)),
        QStringList({"first ok", "job gave up", QString::number(SQLITE_CONSTRAINT), "last ok"}));
    // Five jobs were issued. The held one may already form a batch of its own, which leaves one
    // more for the other four.
    EXPECT_LE(db->stats().batches - before.batches, 2u) << "the queued jobs did not share a commit";
    const auto keys = runTask(db->run([](DbConnection &c) {
        QStringList out;
        auto statement = c.prepare(R"(SELECT "key" FROM "meta" ORDER BY "key")");
        while (statement->executeStep())
            out << textColumn(*statement, 0);
        return out;
    }));
    // "b" was undone with its job, while "c", issued after both failures, was kept.
    EXPECT_EQ(keys, QStringList({"a", "c"}));
}

QCoro::Task<QList<qint64>> readsSeeEarlierWrites(ChatDao &dao)
{
    // All 24 calls are issued before any is awaited, so only the order of issue can decide what
    // the two reads see.
    auto create = dao.upsertConversation(conversation("c1"));
    std::vector<QCoro::Task<void>> writes;
    for (int i = 1; i <= 20; ++i)
        writes.push_back(dao.bumpConversation("c1", i, "t", "u", i));
    auto read = dao.conversationById("c1");
    auto deleteIt = dao.deleteConversation("c1");
    auto readAfter = dao.conversationById("c1");
    co_await std::move(create);
    for (auto &w : writes)
        co_await std::move(w);
    const auto seen = co_await std::move(read);
    co_await std::move(deleteIt);
    const auto gone = co_await std::move(readAfter);
    // Packs both reads into numbers: 20 is the seq of the last bump and -1 would mean a missing
    // row; the second is 0 when the deleted conversation is gone.
    co_return QList<qint64>{seen ? seen->lastSeq : -1, gone ? 1 : 0};
}

TEST_F(AppDatabaseTest, StatementsRunInIssueOrder)
{
    EXPECT_EQ(runTask(readsSeeEarlierWrites(dao())), (QList<qint64>{20, 0}));
}

TEST(UnopenableDatabase, FailsEveryQueryWithSqliteError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A regular file where the data directory should be: neither it nor the file can exist.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("WEXA_DATA_DIR", dir.filePath("blocker/data").toUtf8());
    {
        // The inner scope destroys the database before the variable is unset.
        AppDatabase db;
        int received = 0;
        QObject context;
        db.chatDao().watchConversations().subscribe(&context, [&](const auto &) { ++received; });
        // Repeated to show that later queries report the same error as the first one.
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                runTask(db.chatDao().metaValue("account"));
                FAIL() << "query succeeded";
            } catch (const SQLite::Exception &e) {
                EXPECT_EQ(e.getErrorCode(), SQLITE_CANTOPEN);
            }
        }
        EXPECT_THROW(runTask(db.chatDao().setMetaValue("account", "a")), SQLite::Exception);
        // A failed open must not reach the subscriber as an empty list.
        EXPECT_EQ(received, 0);
    }
    qunsetenv("WEXA_DATA_DIR");
}

} // namespace
