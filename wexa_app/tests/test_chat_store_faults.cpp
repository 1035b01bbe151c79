// A full store loses nothing: a message it cannot take leaves no trace and is not sent, and a
// message pushed while it was full is fetched by the next sync, once.
#include "test_chat_fixture.h"

#include "store_fault.h"
#include "store_opener.h"

#include <SQLiteCpp/Database.h>

#include <QFile>
#include <QFileInfo>

#include <QtGlobal>

#include <string>

using namespace wexa;
using namespace wexa::testing;

namespace
{

// The store gets no new page, as on a full disk: a message larger than a page cannot be
// stored. Free: the limit is lifted again.
void setStoreFull(db::AppDatabase &database, bool full)
{
    runTask(database.run([full](db::DbConnection &c) {
        SQLite::Database &d = c.database();
        const qint64 pages = full ? d.execAndGet("PRAGMA page_count").getInt64() : 1073741823;
        d.exec("PRAGMA max_page_count = " + std::to_string(pages));
    }));
}

QString largeText(const QString &tag)
{
    return tag + QString(30000, QLatin1Char('x'));
}

// Counts the console lines that begin with prefix while it lives.
class LogCounter
{
public:
    explicit LogCounter(const QString &prefix)
    {
        _prefix = prefix;
        _count = 0;
        _previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                if (text.startsWith(_prefix))
                    ++_count;
                _previous(type, context, text);
            });
    }
    ~LogCounter() { qInstallMessageHandler(_previous); }
    int count() const { return _count; }

private:
    inline static QString _prefix;
    inline static int _count = 0;
    inline static QtMessageHandler _previous = nullptr;
};

class ChatStoreFaults : public ChatServiceTest
{
};

TEST_F(ChatStoreFaults, AMessageTheFullStoreCannotTakeLeavesNothingAndIsNotSent)
{
    auto [alice, bob, a, b, conv, ready] = openDirectChat();
    ASSERT_TRUE(ready);
    sendText(*a, conv, "before");
    ASSERT_TRUE(hasText(*b, conv, "before"));
    const auto before = a->conversation(conv);
    ASSERT_TRUE(before.has_value());

    setStoreFull(*a->db, true);
    const QString text = largeText("full ");
    try {
        runTask((*a)->sendText(conv, text), 30000);
        FAIL() << "the full store took the message";
    } catch (const std::exception &e) {
        EXPECT_EQ(db::storeFaultOf(e), db::StoreFault::full) << e.what();
    }
    EXPECT_EQ(countText(*a, conv, text), 0);
    EXPECT_TRUE(runTask(a->dao().pendingOf(conv)).isEmpty());
    EXPECT_EQ(a->conversation(conv)->lastText, before->lastText);

    // Space again: the same text goes out once (the failed attempt sent nothing).
    setStoreFull(*a->db, false);
    runTask((*a)->sendText(conv, text), 30000);
    ASSERT_TRUE(hasText(*b, conv, text));
    sendText(*a, conv, "after");
    ASSERT_TRUE(hasText(*b, conv, "after"));
    EXPECT_EQ(countText(*b, conv, text), 1);
    EXPECT_EQ(countText(*a, conv, text), 1);
}

TEST_F(ChatStoreFaults, APushTheFullStoreCannotTakeIsSyncedLaterExactlyOnce)
{
    auto [alice, bob, a, b, conv, ready] = openDirectChat();
    ASSERT_TRUE(ready);
    sendText(*a, conv, "first");
    ASSERT_TRUE(hasText(*b, conv, "first"));
    const qint64 markBefore = runTask(b->dao().syncMark(conv));
    const qint64 readBefore = b->conversation(conv)->readSeq;

    setStoreFull(*b->db, true);
    const QString text = largeText("pushed ");
    {
        LogCounter failures(QStringLiteral("push apply failed: "));
        sendText(*a, conv, text);
        ASSERT_TRUE(waitUntil([&] { return failures.count() > 0; }, 20000));
    }
    EXPECT_EQ(countText(*b, conv, text), 0);
    // Nothing moved past the message: history stays incomplete below it, nothing is read.
    EXPECT_EQ(runTask(b->dao().syncMark(conv)), markBefore);
    EXPECT_EQ(b->conversation(conv)->readSeq, readBefore);

    setStoreFull(*b->db, false);
    runTask((*b)->syncConversation(conv), 30000);
    EXPECT_EQ(countText(*b, conv, text), 1);
    // Later syncs and pushes bring no second copy.
    sendText(*a, conv, "later");
    ASSERT_TRUE(hasText(*b, conv, "later"));
    runTask((*b)->syncConversation(conv), 30000);
    EXPECT_EQ(countText(*b, conv, text), 1);
    EXPECT_GT(runTask(b->dao().syncMark(conv)), markBefore);
}

} // namespace

namespace
{

TEST_F(ChatStoreFaults, DamageFoundWhileSignedInRebuildsTheStoreAndTheSessionCarriesOn)
{
    auto [alice, bob, a, b, conv, ready] = openDirectChat();
    ASSERT_TRUE(ready);
    sendText(*a, conv, "kept by the server");
    ASSERT_TRUE(hasText(*b, conv, "kept by the server"));
    // Closed and opened again: the history lies in the file itself, not in its log.
    closeClient(*b);
    const QString file = b->dir.filePath("wexa.sqlite");
    b->db.reset();
    b->db = std::make_unique<db::AppDatabase>(file);
    QList<db::StoreRebuild> rebuilds;
    QObject::connect(b->db.get(), &db::AppDatabase::storeRebuilt,
                     [&](const db::StoreRebuild &r) { rebuilds.append(r); });
    // A page of an index goes bad under the open store (a bad sector).
    const qint64 offset = runTask(b->db->run([](db::DbConnection &c) {
        SQLite::Database &d = c.database();
        const qint64 root = d.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = "
                                         "'messages_timeline_idx'")
                                .getInt64();
        const qint64 pageSize = d.execAndGet("PRAGMA page_size").getInt64();
        d.exec("PRAGMA shrink_memory");
        return (root - 1) * pageSize;
    }));
    {
        QFile store(file);
        ASSERT_TRUE(store.open(QIODevice::ReadWrite));
        ASSERT_TRUE(store.seek(offset));
        store.write(QByteArray(4096, '\xff'));
    }
    {
        // Another connection's write: the store's connection reads the file afresh.
        SQLite::Database other(QFile::encodeName(file).toStdString(), SQLite::OPEN_READWRITE);
        // The store may be writing in the background (search upkeep): wait for its turn.
        other.setBusyTimeout(5000);
        other.exec(R"(INSERT OR REPLACE INTO "meta" ("key", "value") VALUES ('outside', 'x'))");
    }
    reopen(*b, bob);
    ASSERT_TRUE(b->waitReady());
    // The next look at the conversation meets the damage; the store is rebuilt at once.
    b->messages(conv);
    ASSERT_TRUE(waitUntil([&] { return !rebuilds.isEmpty(); }, 20000));
    EXPECT_TRUE(QFileInfo::exists(rebuilds.first().damagedPath));

    // The session goes on: its sign-in is stored again, the history comes back, news arrive.
    ASSERT_TRUE(waitUntil(
        [&] {
            return runTask(b->dao().metaValue("auth.refresh")).value_or(QString()) ==
                   (*b)->session().refreshToken;
        },
        20000));
    ASSERT_TRUE(hasText(*b, conv, "kept by the server"));
    sendText(*a, conv, "after the rebuild");
    ASSERT_TRUE(hasText(*b, conv, "after the rebuild"));
    EXPECT_EQ(countText(*b, conv, "kept by the server"), 1);
}

} // namespace
