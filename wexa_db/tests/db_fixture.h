/*
 * Gives each database test a store in a temporary directory of its own, plus builders for the
 * partial rows the tests insert. SetUp points the environment at the directory before it creates
 * the database, and TearDown undoes this in reverse. The builders leave some columns absent, so
 * the inserted rows also exercise the defaults of the schema.
 */
#pragma once

#include "app_database.h"
#include "chat_dao.h"
#include "run_task.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

namespace wexa::db::testing
{

using wexa::testing::runTask;
using wexa::testing::waitUntil;

// A fresh per-user data directory (WEXA_DATA_DIR) with a database that opens there.
class DbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion leaves SetUp at once and the test body is skipped, so db is still
        // null then; TearDown copes with that.
        ASSERT_TRUE(dir.isValid());
        qputenv("WEXA_DATA_DIR", dir.path().toUtf8());
        db = std::make_unique<AppDatabase>();
    }
    void TearDown() override
    {
        // The database goes first, while its directory and the variable that names it are still in
        // place.
        db.reset();
        qunsetenv("WEXA_DATA_DIR");
    }

    ChatDao &dao() { return db->chatDao(); }
    QString dbPath() const { return dir.filePath(QStringLiteral("wexa.sqlite")); }

    // Declared before db, so it is destroyed after it and the directory outlives the database.
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
};

inline ConversationsCompanion conversation(const QString &id, const QString &type = "direct")
{
    return ConversationsCompanion{.id = id, .type = type};
}

// A received message with every column the server gives.
inline MessagesCompanion remote(const QString &conversationId, const QString &clientMsgId,
                                qint64 seq, qint64 serverTs, const QString &content = "{}",
                                int type = 1)
{
    // The server id derives from the client id: "r2" gets "m-r2", which tests use to address the
    // row. Status stays absent and is stored as "sent".
    return MessagesCompanion{.clientMsgId = clientMsgId,
                             .conversationId = conversationId,
                             .msgId = std::optional<QString>("m-" + clientMsgId),
                             .senderId = QStringLiteral("u2"),
                             .seq = std::optional<qint64>(seq),
                             .serverTs = std::optional<qint64>(serverTs),
                             .type = type,
                             .content = content,
                             .createdAt = serverTs};
}

// An own message waiting for its acknowledgement.
inline MessagesCompanion pending(const QString &conversationId, const QString &clientMsgId,
                                 qint64 createdAt, const QString &content = "{}")
{
    // The server id, seq and server time stay absent and are stored as NULL until an
    // acknowledgement fills them.
    return MessagesCompanion{.clientMsgId = clientMsgId,
                             .conversationId = conversationId,
                             .senderId = QStringLiteral("u1"),
                             .content = content,
                             .status = QStringLiteral("pending"),
                             .createdAt = createdAt};
}

} // namespace wexa::db::testing
