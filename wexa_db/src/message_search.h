#pragma once

#include "tables.h"

#include <QList>
#include <QString>

#include <optional>

namespace SQLite
{
class Database;
}

namespace wexa::db
{

class DbConnection;

// A search of the stored messages: rows whose "content" matches "%" + text + "%" with LIKE,
// newest first by COALESCE("server_ts", "created_at"), then "seq", then rowid.
struct MessageSearch {
    QString text;
    // One conversation's messages, or every conversation's.
    std::optional<QString> conversationId;
    // Only text, voice, file and system messages (types 1, 3, 4 and 5).
    bool listedTypesOnly = false;
    int limit = 50;
};

// The index behind search: an FTS5 trigram index of "content" that finds the few candidate rows
// LIKE then confirms, so its answers are the scan's. It sits beside the versioned schema (older
// builds open the file as before). Triggers on "messages" note every edit and delete, in the
// writing job and whichever build writes; rows stored since the index's last step lie above its
// mark. Search takes both as candidates too; the worker folds them into the index, in small
// steps when it has nothing else to do (rows stored before the index existed the same way).
// Without FTS5 there is no index and search scans.

// Creates the index, its change notes and triggers where missing; inside the caller's
// transaction at every open.
void prepareMessageSearch(SQLite::Database &db);

// One bounded step of index upkeep, inside the caller's transaction: folds in noted changes,
// then indexes rows above the mark. True while more work remains.
bool advanceMessageSearch(DbConnection &c);

// Indexes every stored row in one go (tools and benchmarks that fill a store in bulk with a
// connection of their own), inside the caller's transaction if any.
void indexAllMessages(SQLite::Database &db);

// True when the index covers every stored row (changes may still be noted).
bool messageSearchReady(DbConnection &c);

// The index's answer; none when the index cannot give it quickly (a pattern without a literal
// piece it can look up, or too many candidates, as while it is being built), and the scan
// should.
std::optional<QList<Message>> searchIndexed(DbConnection &c, const MessageSearch &search);

// The LIKE scan over the rows.
QList<Message> searchScanned(DbConnection &c, const MessageSearch &search);

// The index's answer, else the scan's.
QList<Message> searchStoredMessages(DbConnection &c, const MessageSearch &search);

} // namespace wexa::db
