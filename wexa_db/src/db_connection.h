#pragma once

#include "tables.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QString>

#include <memory>
#include <string>
#include <unordered_map>

namespace wexa::db
{

// The one SQLite connection, used only on the database worker thread. Jobs receive it.
class DbConnection
{
public:
    // A cached prepared statement, unbound and reset; reset again when the guard goes, so
    // that no read stays open between jobs.
    class Stmt
    {
    public:
        explicit Stmt(SQLite::Statement &statement) : _statement(&statement) {}
        Stmt(const Stmt &) = delete;
        Stmt &operator=(const Stmt &) = delete;
        ~Stmt() { _statement->tryReset(); }
        SQLite::Statement *operator->() const { return _statement; }
        SQLite::Statement &operator*() const { return *_statement; }

    private:
        SQLite::Statement *_statement;
    };

    explicit DbConnection(std::unique_ptr<SQLite::Database> db);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    SQLite::Database &database() { return *_db; }

    // Prepares sql once per connection; the text must not embed outside input.
    Stmt prepare(const std::string &sql);

    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    int changes() const;

    // Tables changed by transactions committed since the last call.
    TableSet takeCommittedTables();

private:
    static void onUpdate(void *self, int op, const char *db, const char *table, long long);
    static int onCommit(void *self);
    static void onRollback(void *self);

    std::unique_ptr<SQLite::Database> _db;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> _statements;
    TableSet _uncommitted = 0;
    TableSet _committed = 0;
};

// Text parameters and columns as QString.
void bindText(SQLite::Statement &statement, int index, const QString &text);
QString textColumn(const SQLite::Statement &statement, int index);

} // namespace wexa::db
