#pragma once

namespace SQLite
{
class Database;
}

namespace wexa::db
{

inline constexpr int kSchemaVersion = 3;

// Brings a freshly opened connection to schema version 3: creates the schema in a new file,
// migrates files of version 1 and 2, and adds the lookup indexes the queries rely on and the
// "sync_marks" table (seeded from the stored messages the first time), and the search index
// where SQLite has FTS5 (message_search.h).
// Throws SQLite::Exception on failure (including a file of a newer version).
void prepareSchema(SQLite::Database &db);

} // namespace wexa::db
