// A damaged or unwritable store never locks the user out: the real store on a temporary folder,
// damaged the ways disks and copies damage files.
#include "db_fixture.h"

#include "damaged_files.h"
#include "store_fault.h"
#include "store_opener.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <functional>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

using namespace wexa::db;
using namespace wexa::db::testing;

namespace
{

constexpr int kUnsent = 3; // two pending messages and a failed one

QCoro::Task<void> populate(ChatDao &dao)
{
    co_await dao.upsertConversation(conversation("c1"));
    co_await dao.setMetaValue("account", "13900000001");
    co_await dao.setMetaValue("auth.user_id", "u1");
    co_await dao.setMetaValue("auth.refresh", "refresh-token");
    co_await dao.setMetaValue("prefs.pinned", R"(["c1"])");
    // Unsent messages first: they lie in the file's first pages, before the history.
    auto first = pending("c1", "p1", 1000, R"({"text":"first"})");
    co_await dao.insertPending(first);
    auto second = pending("c1", "p2", 1001, R"({"text":"second"})");
    co_await dao.insertPending(second);
    auto refused = pending("c1", "f1", 1002, R"({"text":"refused"})");
    co_await dao.insertPending(refused);
    co_await dao.markFailed("f1");
    const QString filler = QString(300, QLatin1Char('x'));
    for (int seq = 1; seq <= 600; ++seq) {
        auto row = remote("c1", QStringLiteral("r%1").arg(seq), seq, 2000 + seq,
                          QStringLiteral(R"({"text":"%1"})").arg(filler));
        co_await dao.insertRemote(row);
    }
}

QStringList unsentIds(AppDatabase &db)
{
    return runTask(db.run([](DbConnection &c) {
        QStringList ids;
        auto query = c.prepare(R"(SELECT "client_msg_id" FROM "messages" )"
                               R"(WHERE "conversation_id" = 'c1' AND "status" != 'sent' )"
                               R"(ORDER BY "client_msg_id")");
        while (query->executeStep())
            ids << textColumn(*query, 0);
        return ids;
    }));
}

void overwrite(const QString &path, qint64 at, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A write by another connection: the store's connection drops its cached pages at its next
// transaction and reads the file again.
void writeFromOutside(const QString &path)
{
    SQLite::Database other(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
    other.exec(R"(INSERT OR REPLACE INTO "meta" ("key", "value") VALUES ('outside', 'x'))");
}

// Overwrites the root page of an index with garbage: nothing the store reads to open or to
// answer its first queries, only SQLite's quick check, meets it.
void loseIndexPage(const QString &path, const char *index)
{
    qint64 offset = 0;
    {
        SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement root(db, "SELECT rootpage FROM sqlite_master WHERE name = ?");
        root.bind(1, index);
        ASSERT_TRUE(root.executeStep());
        offset = (root.getColumn(0).getInt64() - 1) * db.execAndGet("PRAGMA page_size").getInt64();
    }
    overwrite(path, offset, QByteArray(4096, '\xff'));
}

QByteArray garbage(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Makes a folder refuse new files; false when this system cannot (then the case is skipped).
bool makeReadOnly(const QString &folder, bool on)
{
    QFile::setPermissions(folder, on ? QFile::ReadOwner | QFile::ExeOwner
                                     : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#ifdef Q_OS_LINUX
    // The super-user writes through permissions, not through the immutable flag.
    if (::geteuid() == 0) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd);
        }
    }
#endif
    if (!on)
        return true;
    QTemporaryFile probe(QDir(folder).filePath("probe-XXXXXX"));
    return !probe.open();
}

enum class Outcome {
    rebuilt,    // moved aside, fresh store
    intact,     // SQLite copes: the store opens as it was
    unavailable // the folder cannot be written: a fault that names it, nothing touched
};

struct FaultCase {
    const char *name;
    std::function<void(const QString &file)> damage;
    Outcome outcome;
    int unsentKept;       // unsent messages in the store afterwards
    bool unsentMayBeLost; // what the notice says
    bool accountKept;     // the sign-in screen's account survives
};

class StoreFaultTest : public DbTest, public ::testing::WithParamInterface<FaultCase>
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        runTask(populate(dao()), 60000);
        db.reset(); // closed and checkpointed: everything is in the file itself
        ASSERT_FALSE(QFileInfo::exists(dbPath() + "-wal"));
    }
    void TearDown() override
    {
        makeReadOnly(dir.path(), false);
        DbTest::TearDown();
    }

    QStringList asideFiles() const
    {
        return QDir(dir.path())
            .entryList({"wexa.sqlite.damaged-*"}, QDir::AllEntries | QDir::Hidden);
    }
};

TEST_P(StoreFaultTest, EndsWithAUsableStore)
{
    const FaultCase &fault = GetParam();
    fault.damage(dbPath());
    if (fault.outcome == Outcome::unavailable && !makeReadOnly(dir.path(), true))
        GTEST_SKIP() << "this system cannot make a folder read-only";
    const QByteArray before = [&] {
        QFile file(dbPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    db = std::make_unique<AppDatabase>();
    QList<StoreRebuild> rebuilds;
    QObject::connect(db.get(), &AppDatabase::storeRebuilt,
                     [&](const StoreRebuild &r) { rebuilds.append(r); });

    if (fault.outcome == Outcome::unavailable) {
        try {
            runTask(dao().metaValue("account"));
            FAIL() << "an unwritable folder opened";
        } catch (const StoreUnavailable &e) {
            EXPECT_EQ(QDir(e.folder()), QDir(dir.path()));
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(dir.path())));
            EXPECT_EQ(storeFaultOf(e), StoreFault::unwritable);
        }
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before) << "the store was touched";
        EXPECT_TRUE(asideFiles().isEmpty());
        // Once the folder takes files again, the same store opens as it was.
        makeReadOnly(dir.path(), false);
    }

    // Opened; the quick check runs beside the first queries: its verdict is awaited here.
    runTask(dao().metaValue("account"));
    ASSERT_TRUE(waitUntil([&] { return db->stats().checks > 0 || !rebuilds.isEmpty(); }));
    EXPECT_EQ(unsentIds(*db).size(), fault.unsentKept);
    const auto account = runTask(dao().metaValue("account"));
    EXPECT_EQ(account.has_value(), fault.accountKept);
    // Usable: it takes writes and gives them back.
    auto row = pending("c2", "new", 5000);
    runTask(dao().insertPending(row));
    EXPECT_EQ(runTask(dao().pendingOf("c2")).size(), 1);
    QCoreApplication::processEvents();

    if (fault.outcome != Outcome::rebuilt) {
        EXPECT_TRUE(rebuilds.isEmpty());
        EXPECT_TRUE(asideFiles().isEmpty());
        EXPECT_EQ(runTask(dao().metaValue("auth.refresh")), QString("refresh-token"));
        return;
    }
    ASSERT_EQ(rebuilds.size(), 1);
    const StoreRebuild &rebuild = rebuilds.first();
    EXPECT_EQ(rebuild.unsentSaved, fault.unsentKept);
    EXPECT_EQ(rebuild.unsentMayBeLost, fault.unsentMayBeLost);
    // The damaged file is kept aside, whole, under a name with the time.
    EXPECT_TRUE(QFileInfo(rebuild.damagedPath)
                    .fileName()
                    .contains(QRegularExpression(R"(^wexa\.sqlite\.damaged-\d{8}-\d{4}$)")))
        << rebuild.damagedPath.toStdString();
    EXPECT_TRUE(QFileInfo::exists(rebuild.damagedPath));
    if (QFileInfo(rebuild.damagedPath).isFile()) {
        QFile file(rebuild.damagedPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    }
    // A credential from a damaged file is not trusted: the user signs in again.
    EXPECT_EQ(runTask(dao().metaValue("auth.refresh")), std::nullopt);
    if (fault.unsentKept > 0) {
        EXPECT_EQ(unsentIds(*db), QStringList({"f1", "p1", "p2"}));
        EXPECT_EQ(runTask(dao().metaValue("auth.user_id")), QString("u1"))
            << "the unsent messages lost their owner";
        EXPECT_TRUE(runTask(dao().conversationById("c1")).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StoreFaultTest,
    ::testing::Values(
        FaultCase{"HeaderOverwritten",
                  [](const QString &file) { overwrite(file, 0, QByteArray(512, '\0')); },
                  Outcome::rebuilt, 0, true, false},
        FaultCase{"TruncatedMidPage",
                  [](const QString &file) {
                      QFile f(file);
                      ASSERT_TRUE(f.resize(f.size() * 6 / 10 + 1000));
                  },
                  Outcome::rebuilt, kUnsent, true, true},
        FaultCase{"IndexPageLost",
                  [](const QString &file) { loseIndexPage(file, "messages_timeline_idx"); },
                  Outcome::rebuilt, kUnsent, false, true},
        // SQLite drops a log whose header does not check out.
        FaultCase{"GarbageWal",
                  [](const QString &file) {
                      QFile wal(file + "-wal");
                      ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
                      wal.write(garbage(64 * 1024));
                  },
                  Outcome::intact, kUnsent, false, true},
        FaultCase{"DirectoryInPlaceOfTheFile",
                  [](const QString &file) {
                      ASSERT_TRUE(QFile::remove(file));
                      ASSERT_TRUE(QDir().mkpath(file + "/inside"));
                  },
                  Outcome::rebuilt, 0, true, false},
        FaultCase{"ReadOnlyFolder", [](const QString &) {}, Outcome::unavailable, kUnsent, false,
                  true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DbTest, DamageFoundByALaterQueryRebuildsTheStore)
{
    runTask(populate(dao()), 60000);
    db.reset();
    db = std::make_unique<AppDatabase>();
    QList<StoreRebuild> rebuilds;
    QObject::connect(db.get(), &AppDatabase::storeRebuilt,
                     [&](const StoreRebuild &r) { rebuilds.append(r); });
    // Open and checked, then lose a page of an index under the open connection (a bad sector).
    runTask(dao().metaValue("account"));
    ASSERT_TRUE(waitUntil([&] { return db->stats().checks > 0; }));
    const qint64 page = runTask(db->run([](DbConnection &c) {
        const qint64 root = c.database()
                                .execAndGet("SELECT rootpage FROM sqlite_master WHERE name = "
                                            "'messages_timeline_idx'")
                                .getInt64();
        const qint64 pageSize = c.database().execAndGet("PRAGMA page_size").getInt64();
        c.database().exec("PRAGMA shrink_memory");
        return (root - 1) * pageSize;
    }));
    overwrite(dbPath(), page, QByteArray(4096, '\xff'));
    writeFromOutside(dbPath());
    auto readIndex = db->run([](DbConnection &c) {
        return c.database()
            .execAndGet("SELECT COUNT(*) FROM messages INDEXED BY messages_timeline_idx "
                        "WHERE conversation_id = 'c1'")
            .getInt64();
    });
    try {
        runTask(std::move(readIndex));
        FAIL() << "the damaged page was read";
    } catch (const SQLite::Exception &e) {
        EXPECT_EQ(storeFaultOf(e), StoreFault::damaged);
    }
    // The next query already meets the fresh store, with the unsent messages carried over.
    EXPECT_EQ(unsentIds(*db), QStringList({"f1", "p1", "p2"}));
    EXPECT_EQ(runTask(dao().maxSeq("c1")), 0);
    ASSERT_TRUE(waitUntil([&] { return !rebuilds.isEmpty(); }));
    EXPECT_EQ(rebuilds.size(), 1);
    EXPECT_FALSE(rebuilds.first().unsentMayBeLost);
    EXPECT_EQ(rebuilds.first().unsentSaved, kUnsent);
}

TEST_F(DbTest, AnOwnMessageTheFullStoreCannotTakeLeavesNoTrace)
{
    runTask(dao().upsertConversation(conversation("c1")));
    runTask(dao().touchConversation("c1", 10, "older", "u2"));
    // No new page: the message fits where it is, its long preview does not.
    runTask(db->run([](DbConnection &c) {
        const qint64 pages = c.database().execAndGet("PRAGMA page_count").getInt64();
        c.database().exec("PRAGMA max_page_count = " + std::to_string(pages));
    }));
    auto row = pending("c1", "p1", 20, R"({"text":"hi"})");
    try {
        runTask(dao().queuePending(row, QString(30000, QLatin1Char('x'))));
        FAIL() << "the full store took the preview";
    } catch (const SQLite::Exception &e) {
        EXPECT_EQ(storeFaultOf(e), StoreFault::full);
    }
    EXPECT_TRUE(runTask(dao().pendingOf("c1")).isEmpty()) << "the message stayed half-written";
    EXPECT_EQ(runTask(dao().conversationById("c1"))->lastText, QString("older"));

    runTask(
        db->run([](DbConnection &c) { c.database().exec("PRAGMA max_page_count = 1073741823"); }));
    runTask(dao().queuePending(row, "hi"));
    EXPECT_EQ(runTask(dao().pendingOf("c1")).size(), 1);
    EXPECT_EQ(runTask(dao().conversationById("c1"))->lastText, QString("hi"));
}

TEST(DamagedFiles, KeepTheTwoNewestSetsWithTheirLogs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString store = dir.filePath("wexa.sqlite");
    auto write = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(path.toUtf8());
    };
    const QDateTime base(QDate(2026, 12, 17), QTime(14, 12));
    QStringList moved;
    for (int i = 0; i < 4; ++i) {
        write(store);
        write(store + "-wal");
        write(store + "-shm");
        // Two damages in one minute get distinct names.
        moved << moveDamagedAside(store, base.addSecs(i < 2 ? 0 : 60 * i));
        EXPECT_FALSE(QFileInfo::exists(store));
        EXPECT_FALSE(QFileInfo::exists(store + "-wal"));
    }
    EXPECT_EQ(QFileInfo(moved[0]).fileName(), "wexa.sqlite.damaged-20261217-1412");
    EXPECT_EQ(QFileInfo(moved[1]).fileName(), "wexa.sqlite.damaged-20261217-1412-2");
    const QStringList left =
        QDir(dir.path()).entryList({"wexa.sqlite.damaged-*"}, QDir::Files, QDir::Name);
    const QString third = QFileInfo(moved[2]).fileName();
    const QString fourth = QFileInfo(moved[3]).fileName();
    EXPECT_EQ(left, QStringList({third, third + "-shm", third + "-wal", fourth, fourth + "-shm",
                                 fourth + "-wal"}));
    // The log moved with its file: its content is the old log's.
    QFile wal(moved[3] + "-wal");
    ASSERT_TRUE(wal.open(QIODevice::ReadOnly));
    EXPECT_EQ(wal.readAll(), (store + "-wal").toUtf8());
}

} // namespace
