/*
 * Checks how the refresh token is kept in the "meta" table: protected when written through
 * setMetaValue(), restored by metaValue(), and reported as absent when it cannot be restored. The
 * helpers go around the dao, reading and writing the raw column or the bytes of the files, so that
 * the tests can compare what is stored with what the dao returns. One test also removes the key
 * files lying beside the database.
 */
#include "db_fixture.h"

#include <QDir>
#include <QFile>

using namespace wexa::db;
using namespace wexa::db::testing;

namespace
{

class MetaProtectionTest : public DbTest
{
protected:
    // Every byte the database has on disk: the main file and its write-ahead log.
    QByteArray bytesOnDisk() const
    {
        QByteArray all;
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            // A file that cannot be opened adds nothing, as when closing the database has removed
            // the log.
            QFile file(dbPath() + suffix);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

    QString storedValue(const QString &key)
    {
        return runTask(db->run([key](DbConnection &c) {
            auto statement = c.prepare(R"(SELECT "value" FROM "meta" WHERE "key" = ?)");
            bindText(*statement, 1, key);
            // The marker keeps a missing row apart from a stored empty value, which
            // EmptyTokenIsStoredAsItIs depends on.
            return statement->executeStep() ? textColumn(*statement, 0) : QString("<absent>");
        }));
    }

    void storeRaw(const QString &key, const QString &value)
    {
        runTask(db->run([key, value](DbConnection &c) {
            auto statement =
                c.prepare(R"(INSERT OR REPLACE INTO "meta" ("key", "value") VALUES (?, ?))");
            bindText(*statement, 1, key);
            bindText(*statement, 2, value);
            statement->exec();
        }));
    }
};

const QString kToken = QStringLiteral("rt_7f3a9c0d2b5e4f61a8c9d0e1f2a3b4c5.refresh-secret");

TEST_F(MetaProtectionTest, RefreshTokenRoundTripsButNeverReachesTheDiskInTheClear)
{
    runTask(dao().setMetaValue("auth.refresh", kToken));
    EXPECT_EQ(runTask(dao().metaValue("auth.refresh")), kToken);
    const QString stored = storedValue("auth.refresh");
    EXPECT_NE(stored, kToken);
    EXPECT_FALSE(stored.contains("refresh-secret"));

    // Other keys stay readable as they are.
    runTask(dao().setMetaValue("auth.user_id", "u-42"));
    EXPECT_EQ(storedValue("auth.user_id"), "u-42");

    // Closing checkpoints the log into the main file; neither may hold the token.
    db.reset();
    const QByteArray disk = bytesOnDisk();
    // Finding a value stored in the clear proves that the bytes read really include the table's
    // contents; without it the two checks below would also pass on an empty read.
    EXPECT_TRUE(disk.contains("u-42"));
    EXPECT_FALSE(disk.contains(kToken.toUtf8()));
    EXPECT_FALSE(disk.contains("refresh-secret"));

    db = std::make_unique<AppDatabase>();
    EXPECT_EQ(runTask(dao().metaValue("auth.refresh")), kToken);
}

TEST_F(MetaProtectionTest, EmptyTokenIsStoredAsItIs)
{
    runTask(dao().setMetaValue("auth.refresh", kToken));
    // The empty value replaces a protected one, and it must read back as an empty string, not as
    // absent.
    runTask(dao().setMetaValue("auth.refresh", ""));
    EXPECT_EQ(storedValue("auth.refresh"), "");
    EXPECT_EQ(runTask(dao().metaValue("auth.refresh")), QString(""));
}

TEST_F(MetaProtectionTest, ValueThatCannotBeUnprotectedReadsAsAbsent)
{
    runTask(dao().setMetaValue("auth.refresh", kToken));
    const QString good = storedValue("auth.refresh");

    // The last four characters are swapped for others of the same length. Choosing between two
    // endings ensures that the result differs from the good value even if that ends in "AAAA".
    const QString tampered = good.left(good.size() - 4) + (good.endsWith("AAAA") ? "BBBB" : "AAAA");
    // The plain token is in the list because a value stored unprotected under this key must be
    // refused, not returned as it stands.
    const QStringList unreadable = {kToken, "not base64 !", tampered, good.left(10)};
    for (const QString &raw : unreadable) {
        storeRaw("auth.refresh", raw);
        EXPECT_EQ(runTask(dao().metaValue("auth.refresh")), std::nullopt) << raw.toStdString();
    }

    // The key is gone (another user, or a lost profile): the old value is unreadable.
    storeRaw("auth.refresh", good);
    for (const QString &name : QDir(dir.path()).entryList({"*.key"}))
        ASSERT_TRUE(QFile::remove(dir.filePath(name)));
    EXPECT_EQ(runTask(dao().metaValue("auth.refresh")), std::nullopt);
    // ...and a new token can be stored and read again.
    runTask(dao().setMetaValue("auth.refresh", kToken));
    EXPECT_EQ(runTask(dao().metaValue("auth.refresh")), kToken);
}

} // namespace
