#include "schema.h"

#include "message_search.h"
#include "tables.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <string>

namespace wexa::db
{

namespace
{

// Creation order: meta, conversations, messages, messages_conv_idx.
constexpr const char *kCreateStatements[] = {
    R"(CREATE TABLE "meta" ("key" TEXT NOT NULL, "value" TEXT NOT NULL, PRIMARY KEY ("key")))",
    R"(CREATE TABLE "conversations" ()"
    R"("id" TEXT NOT NULL, "type" TEXT NOT NULL, "name" TEXT NOT NULL DEFAULT '', )"
    R"("owner_id" TEXT NOT NULL DEFAULT '', "last_seq" INTEGER NOT NULL DEFAULT 0, )"
    R"("last_at" INTEGER NULL, "read_seq" INTEGER NOT NULL DEFAULT 0, )"
    R"("last_text" TEXT NOT NULL DEFAULT '', "last_sender_id" TEXT NOT NULL DEFAULT '', )"
    R"("peer_user_id" TEXT NULL, "peer_wexa_no" INTEGER NULL, "peer_account" TEXT NULL, )"
    R"(PRIMARY KEY ("id")))",
    R"(CREATE TABLE "messages" ()"
    R"("client_msg_id" TEXT NOT NULL, "conversation_id" TEXT NOT NULL, "msg_id" TEXT NULL, )"
    R"("sender_id" TEXT NOT NULL, "seq" INTEGER NULL, "server_ts" INTEGER NULL, )"
    R"("type" INTEGER NOT NULL DEFAULT 1, "content" TEXT NOT NULL, )"
    R"("reply_to" TEXT NOT NULL DEFAULT '', "mentions" TEXT NOT NULL DEFAULT '', )"
    R"("state" INTEGER NOT NULL DEFAULT 0, "status" TEXT NOT NULL DEFAULT 'sent', )"
    R"("created_at" INTEGER NOT NULL, )"
    R"(PRIMARY KEY ("client_msg_id"), UNIQUE ("conversation_id", "seq")))",
    "CREATE INDEX messages_conv_idx ON messages (conversation_id)",
};

// Lookup indexes that serve queries in their order instead of sorting: the open
// conversation's newest messages, the conversation list, and search over every conversation
// (which can stop after the newest matches). Not part of the versioned schema, so they are
// created idempotently at every open.
constexpr const char *kLookupIndexes[] = {
    R"(CREATE INDEX IF NOT EXISTS "messages_timeline_idx" ON "messages" )"
    R"(("conversation_id", COALESCE("server_ts", "created_at"), "seq"))",
    R"(CREATE INDEX IF NOT EXISTS "conversations_order_idx" ON "conversations" )"
    R"((COALESCE("last_at", "last_seq"), "last_seq"))",
    R"(CREATE INDEX IF NOT EXISTS "messages_recent_idx" ON "messages" )"
    R"((COALESCE("server_ts", "created_at"), "seq"))",
};

// Per conversation, the seq up to which its history is stored without a hole (or was cleared on
// purpose): the catch-up sync starts there. Kept beside the versioned schema so that older
// builds can still open the file; created idempotently at every open.
constexpr const char *kCreateSyncMarks =
    R"(CREATE TABLE IF NOT EXISTS "sync_marks" ("conversation_id" TEXT NOT NULL, )"
    R"("complete_seq" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY ("conversation_id")))";

// A file that had no marks yet: each conversation is complete up to the end of the first run
// of consecutive stored seqs, so a hole left by an earlier build is fetched again.
constexpr const char *kSeedSyncMarks =
    R"(INSERT INTO "sync_marks" ("conversation_id", "complete_seq") )"
    R"(SELECT m."conversation_id", MIN(m."seq") FROM "messages" m WHERE m."seq" IS NOT NULL )"
    R"(AND NOT EXISTS (SELECT 1 FROM "messages" n WHERE n."conversation_id" = )"
    R"(m."conversation_id" AND n."seq" = m."seq" + 1) GROUP BY m."conversation_id")";

bool tableExists(SQLite::Database &db, const char *name)
{
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, name);
    return query.executeStep();
}

int userVersion(SQLite::Database &db)
{
    return db.execAndGet("PRAGMA user_version").getInt();
}

void setUserVersion(SQLite::Database &db, int version)
{
    db.exec("PRAGMA user_version = " + std::to_string(version));
}

} // namespace

void prepareSchema(SQLite::Database &db)
{
    // WAL: a committed transaction is in the log file before the call returns, so it survives
    // the process being killed; NORMAL syncs at checkpoints, not at every commit.
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA synchronous = NORMAL");
    // Checkpoints sync the disk; fewer, larger ones keep bursts of writes from stalling on them.
    db.exec("PRAGMA wal_autocheckpoint = 8000");
    db.exec("PRAGMA journal_size_limit = 33554432");
    // Savepoint journals (one per queued job) stay in memory.
    db.exec("PRAGMA temp_store = MEMORY");
    sqlite3_busy_timeout(db.getHandle(), 5000);

    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    const int from = userVersion(db);
    if (from == 0) {
        for (const char *sql : kCreateStatements)
            db.exec(sql);
    } else if (from < kSchemaVersion) {
        if (from < 2)
            db.exec(R"(ALTER TABLE "messages" ADD COLUMN "reply_to" TEXT NOT NULL DEFAULT '')");
        if (from < 3)
            db.exec(R"(ALTER TABLE "messages" ADD COLUMN "mentions" TEXT NOT NULL DEFAULT '')");
    } else if (from > kSchemaVersion) {
        // Written by a newer version of the app: reading or writing it could lose data.
        throw SQLite::Exception("database schema version " + std::to_string(from) +
                                    " is newer than " + std::to_string(kSchemaVersion),
                                SQLITE_ERROR);
    }
    if (from != kSchemaVersion)
        setUserVersion(db, kSchemaVersion);
    for (const char *sql : kLookupIndexes)
        db.exec(sql);
    if (!tableExists(db, kSyncMarksTable)) {
        db.exec(kCreateSyncMarks);
        db.exec(kSeedSyncMarks);
    }
    prepareMessageSearch(db);
    transaction.commit();
}

} // namespace wexa::db
