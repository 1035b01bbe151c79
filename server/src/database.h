#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "wal_checkpointer.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace wexa::server
{

// A statement from the database's cache, reset and unbound when this handle goes away.
// The hot paths (the channel's send path) use these instead of preparing on every call.
class CachedStatement
{
public:
    struct Entry {
        std::unique_ptr<SQLite::Statement> statement;
        bool inUse = false;
    };
    CachedStatement(Entry *entry, std::unique_ptr<SQLite::Statement> own);
    CachedStatement(CachedStatement &&other) noexcept;
    CachedStatement(const CachedStatement &) = delete;
    CachedStatement &operator=(const CachedStatement &) = delete;
    CachedStatement &operator=(CachedStatement &&) = delete;
    ~CachedStatement();

    SQLite::Statement &statement() { return *_statement; }
    operator SQLite::Statement &() { return *_statement; }

    template <typename T> void bind(int index, const T &value) { _statement->bind(index, value); }
    bool executeStep() { return _statement->executeStep(); }
    int exec() { return _statement->exec(); }
    SQLite::Column getColumn(int index) { return _statement->getColumn(index); }
    void reset() { _statement->reset(); }

private:
    Entry *_entry = nullptr;
    std::unique_ptr<SQLite::Statement> _own; // when the cached one is busy (nested use)
    SQLite::Statement *_statement = nullptr;
};

// A savepoint that nests inside an open transaction; rolled back and released unless
// release() is called.
class Savepoint
{
public:
    explicit Savepoint(SQLite::Database &db);
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;
    ~Savepoint();
    void release();

private:
    SQLite::Database &_db;
    bool _done = false;
};

// The server's one SQLite connection; all access happens on the I/O thread.
class Database
{
public:
    explicit Database(const std::string &path);

    SQLite::Database &sql() { return _db; }
    SQLite::Statement prepare(const char *query) { return SQLite::Statement(_db, query); }
    // The prepared statement for this text, prepared once per connection.
    CachedStatement cached(const std::string &query);

    std::optional<std::string> setting(const std::string &key);
    void setSetting(const std::string &key, const std::string &value);

private:
    void migrate();
    SQLite::Database _db;
    std::unordered_map<std::string, std::unique_ptr<CachedStatement::Entry>> _cache;
    std::unique_ptr<WalCheckpointer> _checkpoints; // off the I/O thread
};

} // namespace wexa::server
