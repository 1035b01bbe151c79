/*
 * Declares the SQLite form of the Database interface, with a cache of compiled statements keyed by
 * their exact query text and a separate checkpointer for file databases.
 */
#pragma once

#include "database.h"
#include "wal_checkpointer.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace wexa::server
{

// The embedded store: one SQLite file, used by the I/O thread only.
class SqliteDatabase final : public Database
{
public:
    explicit SqliteDatabase(const std::string &path);

    bool isPostgres() const override { return false; }
    bool inTransaction() const override;
    Statement prepare(const std::string &query) override;
    Statement cached(const std::string &query) override;
    void exec(const std::string &script) override;
    void ensureTables(const std::string &schema) override;
    void begin(bool immediate) override;
    void commit() override;
    void rollback() override;

    struct CacheEntry {
        std::unique_ptr<SQLite::Statement> statement;
        bool inUse = false;
    };

private:
    void migrate();
    SQLite::Database _db;
    // Declared after _db so that the statements are destroyed before their connection. Entries sit
    // behind pointers and are not evicted, so a lent statement can keep its entry's address while
    // the map grows.
    std::unordered_map<std::string, std::unique_ptr<CacheEntry>> _cache;
    std::unique_ptr<WalCheckpointer> _checkpoints; // off the I/O thread
};

} // namespace wexa::server
