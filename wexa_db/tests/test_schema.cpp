/*
 * Checks the store's file from the outside. The tests drive the app's own code through dao(), and
 * most then read the file back with a separate SQLite connection, so tables, defaults and version
 * are judged by what SQLite itself reports. The migration and newer-version tests go the other
 * way: they write a file by hand first and let the app's first query open it. In both directions
 * one connection is closed before the other starts, by closeDb() or by the end of a block. The
 * remaining tests stay with the app's connection and check defaults and the unique seq rule
 * through query results.
 */
#include "db_fixture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QFile>

using namespace wexa::db;
using namespace wexa::db::testing;

namespace
{

using Rows = std::vector<std::vector<std::string>>;

// Reads the file with a connection of its own, after the app's connection has closed.
Rows query(const QString &path, const std::string &sql)
{
    // Read-only without the create flag: a missing file throws here instead of being replaced by
    // an empty database that would hide the failure.
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement statement(raw, sql);
    Rows rows;
    while (statement.executeStep()) {
        std::vector<std::string> row;
        // A null becomes the text NULL. In table_info output this keeps a column without a default
        // (NULL) apart from one whose default is the empty string, which SQLite reports as two
        // quote characters.
        for (int i = 0; i < statement.getColumnCount(); ++i)
            row.push_back(statement.isColumnNull(i) ? "NULL" : statement.getColumn(i).getString());
        rows.push_back(row);
    }
    return rows;
}

// Picks one column out of a result. No rows give an empty list; a row that is too short throws
// from at() instead of reading past its end.
std::vector<std::string> column(const Rows &rows, size_t index)
{
    std::vector<std::string> out;
    for (const auto &row : rows)
        out.push_back(row.at(index));
    return out;
}

class SchemaTest : public DbTest
{
protected:
    // Destroys the app's database object so that its connection is gone before query() opens the
    // file. Call it after the last dao() use of a test.
    void closeDb() { db.reset(); }
};

TEST_F(SchemaTest, NewFileGetsVersionThreeInTheStatedOrder)
{
    // Creating the database object must not touch the disk; the file appears with the first query,
    // which also builds the schema.
    EXPECT_FALSE(QFile::exists(dbPath())) << "opened before the first query";
    EXPECT_EQ(runTask(dao().metaValue("account")), std::nullopt);
    EXPECT_TRUE(QFile::exists(dbPath()));
    closeDb();

    // The rowid order of sqlite_master is the order of creation here, since nothing has been
    // dropped from a new file. The name filter leaves out the indexes SQLite makes by itself for
    // PRIMARY KEY and UNIQUE.
    const Rows objects = query(dbPath(), "SELECT type, name, sql FROM sqlite_master "
                                         "WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid");
    // Must stop the test when it fails, because objects[3] is read below.
    ASSERT_GE(objects.size(), 4u);
    EXPECT_EQ(
        column(objects, 1),
        (std::vector<std::string>{
            "meta", "conversations", "messages", "messages_conv_idx", "messages_timeline_idx",
            "conversations_order_idx", "messages_recent_idx", "sync_marks", "message_search_state",
            "message_search", "message_search_data", "message_search_idx", "message_search_config",
            "message_search_changes", "message_search_edit", "message_search_remove"}));
    // SQLite keeps the text of a CREATE statement, so even a change of spacing in the app's SQL
    // fails this line. Index 3 is messages_conv_idx, the fourth name in the list above.
    EXPECT_EQ(objects[3][2], "CREATE INDEX messages_conv_idx ON messages (conversation_id)");
    EXPECT_EQ(query(dbPath(), "PRAGMA user_version")[0][0], "3");
    // WAL mode is stored in the file itself, which is why a new connection still reports it.
    EXPECT_EQ(query(dbPath(), "PRAGMA journal_mode")[0][0], "wal");

    // name, type, notnull, default, pk
    auto columns = [&](const char *table) {
        Rows out;
        // table_info puts the column's position first; row[0] is dropped because the order of the
        // rows already shows it. Defaults come back as SQL text, so a text default keeps its
        // quotes, as in 'sent'. The last value is the place in the primary key, 0 for a column
        // outside it.
        for (const auto &row : query(dbPath(), std::string("PRAGMA table_info(") + table + ")"))
            out.push_back({row[1], row[2], row[3], row[4], row[5]});
        return out;
    };
    EXPECT_EQ(columns("meta"),
              (Rows{{"key", "TEXT", "1", "NULL", "1"}, {"value", "TEXT", "1", "NULL", "0"}}));
    EXPECT_EQ(columns("conversations"), (Rows{{"id", "TEXT", "1", "NULL", "1"},
                                              {"type", "TEXT", "1", "NULL", "0"},
                                              {"name", "TEXT", "1", "''", "0"},
                                              {"owner_id", "TEXT", "1", "''", "0"},
                                              {"last_seq", "INTEGER", "1", "0", "0"},
                                              {"last_at", "INTEGER", "0", "NULL", "0"},
                                              {"read_seq", "INTEGER", "1", "0", "0"},
                                              {"last_text", "TEXT", "1", "''", "0"},
                                              {"last_sender_id", "TEXT", "1", "''", "0"},
                                              {"peer_user_id", "TEXT", "0", "NULL", "0"},
                                              {"peer_wexa_no", "INTEGER", "0", "NULL", "0"},
                                              {"peer_account", "TEXT", "0", "NULL", "0"}}));
    // In a new file reply_to and mentions stand between content and state. A migrated file has the
    // same columns in another order, since added ones go to the end, so SQL on this table should
    // name its columns.
    EXPECT_EQ(columns("messages"), (Rows{{"client_msg_id", "TEXT", "1", "NULL", "1"},
                                         {"conversation_id", "TEXT", "1", "NULL", "0"},
                                         {"msg_id", "TEXT", "0", "NULL", "0"},
                                         {"sender_id", "TEXT", "1", "NULL", "0"},
                                         {"seq", "INTEGER", "0", "NULL", "0"},
                                         {"server_ts", "INTEGER", "0", "NULL", "0"},
                                         {"type", "INTEGER", "1", "1", "0"},
                                         {"content", "TEXT", "1", "NULL", "0"},
                                         {"reply_to", "TEXT", "1", "''", "0"},
                                         {"mentions", "TEXT", "1", "''", "0"},
                                         {"state", "INTEGER", "1", "0", "0"},
                                         {"status", "TEXT", "1", "'sent'", "0"},
                                         {"created_at", "INTEGER", "1", "NULL", "0"}}));
    // The UNIQUE (conversation_id, seq) constraint.
    const Rows unique = query(dbPath(), "SELECT name FROM pragma_index_list('messages') "
                                        "WHERE \"unique\" = 1 AND origin = 'u'");
    // SQLite picks the name of this index, so it is looked up by origin 'u' (made by a UNIQUE
    // constraint) and not written out. Exactly one must exist before its name is used in the next
    // query.
    ASSERT_EQ(unique.size(), 1u);
    EXPECT_EQ(
        column(query(dbPath(), "SELECT name FROM pragma_index_info('" + unique[0][0] + "')"), 0),
        (std::vector<std::string>{"conversation_id", "seq"}));
}

TEST_F(SchemaTest, OmittedColumnsTakeTheirDefaults)
{
    // Sets just the five columns that are NOT NULL and have no default. The rest is left to the
    // table: type 1, state 0, status 'sent', and empty reply_to and mentions.
    runTask(dao().insertPending(MessagesCompanion{.clientMsgId = QString("a"),
                                                  .conversationId = QString("c1"),
                                                  .senderId = QString("u1"),
                                                  .content = QString("{}"),
                                                  .createdAt = 5}));
    runTask(dao().upsertConversation(conversation("c1")));
    auto messages = runTask(dao().searchMessages("c1", ""));
    ASSERT_EQ(messages.size(), 1);
    // Compares the whole Message, so the fields not named here must also come back with their
    // initial values.
    EXPECT_EQ(messages[0], (Message{.clientMsgId = "a",
                                    .conversationId = "c1",
                                    .senderId = "u1",
                                    .type = 1,
                                    .content = "{}",
                                    .replyTo = "",
                                    .mentions = "",
                                    .state = 0,
                                    .status = "sent",
                                    .createdAt = 5}));
}

TEST_F(SchemaTest, NullSeqsCoexistButEqualSeqsCollide)
{
    // Neither row has a seq yet. SQLite treats nulls as distinct in a UNIQUE constraint, so any
    // number of unsent messages can wait in one conversation.
    runTask(dao().insertPending(pending("c1", "p1", 1)));
    runTask(dao().insertPending(pending("c1", "p2", 2)));
    EXPECT_EQ(runTask(dao().pendingOf("c1")).size(), 2);

    // The ack gives p1 seq 7 in c1. Giving p2 the same seq then breaks UNIQUE (conversation_id,
    // seq) and must surface as an exception, not replace or drop a row.
    runTask(dao().markAcked("p1", "m1", 7, 10));
    try {
        runTask(dao().markAcked("p2", "m2", 7, 11));
        FAIL() << "second seq 7 was accepted";
    } catch (const SQLite::Exception &e) {
        EXPECT_EQ(e.getErrorCode(), SQLITE_CONSTRAINT);
    }
    // The same seq in another conversation is fine.
    runTask(dao().insertRemote(remote("c2", "r1", 7, 12)));
    EXPECT_EQ(runTask(dao().maxSeq("c2")), 7);
}

// One older file version: how its messages table looked, a row stored in it, and what must be true
// after the app has opened it.
struct MigrationCase {
    const char *name;
    int version;
    const char *messagesColumns; // the messages table as that version created it
    // Stores one message, 'old', in c1 with seq 1, naming only columns that version had.
    const char *insert;
    // Columns the migration has to add, in the order they are added; they are expected at the end
    // of the table.
    std::vector<std::string> addedColumns;
    // What the old row must show afterwards: the column's default where reply_to is new, the
    // stored value where it already existed.
    QString replyTo;
};

class MigrationTest : public SchemaTest, public ::testing::WithParamInterface<MigrationCase>
{
};

TEST_P(MigrationTest, OlderFileGainsTheMissingColumns)
{
    const MigrationCase &param = GetParam();
    {
        // The block ends the hand-made connection before the app opens the file.
        SQLite::Database old(dbPath().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec(R"(CREATE TABLE "meta" ("key" TEXT NOT NULL PRIMARY KEY, "value" TEXT NOT NULL))");
        old.exec(R"(CREATE TABLE "conversations" ("id" TEXT NOT NULL PRIMARY KEY,)"
                 R"( "type" TEXT NOT NULL, "name" TEXT NOT NULL DEFAULT '',)"
                 R"( "owner_id" TEXT NOT NULL DEFAULT '', "last_seq" INTEGER NOT NULL DEFAULT 0,)"
                 R"( "last_at" INTEGER NULL, "read_seq" INTEGER NOT NULL DEFAULT 0,)"
                 R"( "last_text" TEXT NOT NULL DEFAULT '', "last_sender_id" TEXT NOT NULL)"
                 R"( DEFAULT '', "peer_user_id" TEXT NULL, "peer_wexa_no" INTEGER NULL,)"
                 R"( "peer_account" TEXT NULL))");
        // Both versions share the key and the UNIQUE constraint and differ only in the column list
        // put in between.
        old.exec(std::string(R"(CREATE TABLE "messages" ()") + param.messagesColumns +
                 R"(, PRIMARY KEY ("client_msg_id"), UNIQUE ("conversation_id", "seq")))");
        old.exec("CREATE INDEX messages_conv_idx ON messages (conversation_id)");
        old.exec(param.insert);
        old.exec("PRAGMA user_version = " + std::to_string(param.version));
    }

    // The app's first query opens the file and so runs the migration.
    const QList<Message> rows = runTask(dao().searchMessages("c1", ""));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].clientMsgId, "old");
    EXPECT_EQ(rows[0].replyTo, param.replyTo);
    EXPECT_EQ(rows[0].mentions, "");
    // New rows work with every column.
    MessagesCompanion fresh = remote("c1", "new", 2, 2000);
    fresh.mentions = QString(R"(["u1"])");
    fresh.replyTo = QString("old");
    // Uses seq 2, as 'old' already holds seq 1 in c1 and an equal seq would collide.
    runTask(dao().insertRemote(fresh));
    EXPECT_EQ(runTask(dao().searchMessages("c1", "")).first().mentions, R"(["u1"])");
    closeDb();

    EXPECT_EQ(query(dbPath(), "PRAGMA user_version")[0][0], "3");
    const auto names = column(query(dbPath(), "PRAGMA table_info(messages)"), 1);
    // ALTER TABLE appends columns, so the added ones are the last names: two from version 1 (11 +
    // 2 = 13 columns), one from version 2 (12 + 1 = 13).
    const std::vector<std::string> tail(names.end() - static_cast<long>(param.addedColumns.size()),
                                        names.end());
    EXPECT_EQ(tail, param.addedColumns);
    EXPECT_EQ(names.size(), 13u);
}

// Eleven columns, without reply_to and mentions. The list must not end in a comma, since the test
// appends one before PRIMARY KEY.
constexpr const char *kV1Columns =
    R"("client_msg_id" TEXT NOT NULL, "conversation_id" TEXT NOT NULL, "msg_id" TEXT NULL,)"
    R"( "sender_id" TEXT NOT NULL, "seq" INTEGER NULL, "server_ts" INTEGER NULL,)"
    R"( "type" INTEGER NOT NULL DEFAULT 1, "content" TEXT NOT NULL,)"
    R"( "state" INTEGER NOT NULL DEFAULT 0, "status" TEXT NOT NULL DEFAULT 'sent',)"
    R"( "created_at" INTEGER NOT NULL)";
// The version 1 list plus reply_to after content, which leaves only mentions to be added.
constexpr const char *kV2Columns =
    R"("client_msg_id" TEXT NOT NULL, "conversation_id" TEXT NOT NULL, "msg_id" TEXT NULL,)"
    R"( "sender_id" TEXT NOT NULL, "seq" INTEGER NULL, "server_ts" INTEGER NULL,)"
    R"( "type" INTEGER NOT NULL DEFAULT 1, "content" TEXT NOT NULL,)"
    R"( "reply_to" TEXT NOT NULL DEFAULT '',)"
    R"( "state" INTEGER NOT NULL DEFAULT 0, "status" TEXT NOT NULL DEFAULT 'sent',)"
    R"( "created_at" INTEGER NOT NULL)";

INSTANTIATE_TEST_SUITE_P(
    Versions, MigrationTest,
    ::testing::Values(
        MigrationCase{"FromVersion1",
                      1,
                      kV1Columns,
                      R"(INSERT INTO messages (client_msg_id, conversation_id, sender_id, seq,)"
                      R"( server_ts, content, created_at) VALUES ('old', 'c1', 'u2', 1, 1000,)"
                      R"( '{}', 1000))",
                      {"reply_to", "mentions"},
                      ""},
        MigrationCase{"FromVersion2",
                      2,
                      kV2Columns,
                      R"(INSERT INTO messages (client_msg_id, conversation_id, sender_id, seq,)"
                      R"( server_ts, content, reply_to, created_at) VALUES ('old', 'c1', 'u2',)"
                      R"( 1, 1000, '{}', 'parent', 1000))",
                      {"mentions"},
                      "parent"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SchemaTest, NewerFileIsRefusedOnEveryQuery)
{
    {
        SQLite::Database future(dbPath().toStdString(),
                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Version 4 is one above what the app writes. The file has a readable meta table, so the
        // version number is what must stop the queries below.
        future.exec("CREATE TABLE meta (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL)");
        future.exec("PRAGMA user_version = 4");
    }
    EXPECT_THROW(runTask(dao().metaValue("account")), SQLite::Exception);
    // The second call checks that the refusal lasts: a failed first open must not let a later
    // query, here a write, through.
    EXPECT_THROW(runTask(dao().setMetaValue("account", "a")), SQLite::Exception);
    closeDb();
    // The refused file keeps its version; it is not marked down to 3.
    EXPECT_EQ(query(dbPath(), "PRAGMA user_version")[0][0], "4");
}

} // namespace
