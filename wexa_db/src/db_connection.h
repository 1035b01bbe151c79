#pragma once

#include "tables.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace wexa::db
{

// Rows of "conversations" changed by committed transactions, by rowid (a rowid may repeat, and
// one rolled back to a savepoint may be listed too); all: any row may have changed.
struct RowChanges {
    bool all = false;
    std::vector<qint64> rowids;

    void add(const RowChanges &more);
};

// A prepared SELECT read straight through SQLite's C interface: row reads are the hot path of
// watch queries, and this avoids a wrapper object per column.
class RowQuery
{
public:
    RowQuery(sqlite3 *db, const std::string &sql);
    ~RowQuery();
    RowQuery(const RowQuery &) = delete;
    RowQuery &operator=(const RowQuery &) = delete;

    void bind(int index, const QString &text);
    void bind(int index, qint64 value);
    // Next row; false at the end. Throws SQLite::Exception on error.
    bool step();
    void reset();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    QString text(int column) const;
    std::optional<qint64> optionalInt64(int column) const;
    std::optional<QString> optionalText(int column) const;

private:
    sqlite3 *_db;
    sqlite3_stmt *_statement = nullptr;
};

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

    // A cached RowQuery, reset when the guard goes.
    class Query
    {
    public:
        explicit Query(RowQuery &query) : _query(&query) {}
        Query(const Query &) = delete;
        Query &operator=(const Query &) = delete;
        ~Query() { _query->reset(); }
        RowQuery *operator->() const { return _query; }
        RowQuery &operator*() const { return *_query; }

    private:
        RowQuery *_query;
    };

    explicit DbConnection(std::unique_ptr<SQLite::Database> db);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    SQLite::Database &database() { return *_db; }

    // Prepares sql once per connection; the text must not embed outside input.
    Stmt prepare(const std::string &sql);
    // The same, looked up by a caller-chosen key; sql() builds the text on the first use.
    Stmt prepare(quint64 key, const std::function<std::string()> &sql);

    // A row-reading statement, prepared once per connection.
    Query query(const std::string &sql);

    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    int changes() const;

    // Tables changed by transactions committed since the last call.
    TableSet takeCommittedTables();
    // Rows of "conversations" changed by transactions committed since the last call.
    RowChanges takeCommittedRows();

private:
    static void onUpdate(void *self, int op, const char *db, const char *table, long long);
    static int onCommit(void *self);
    static void onRollback(void *self);

    std::unique_ptr<SQLite::Database> _db;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> _statements;
    std::unordered_map<quint64, SQLite::Statement *> _statementsByKey;
    std::unordered_map<std::string, std::unique_ptr<RowQuery>> _queries;
    TableSet _uncommitted = 0;
    TableSet _committed = 0;
    RowChanges _uncommittedRows;
    RowChanges _committedRows;
};

// Text parameters and columns as QString.
void bindText(SQLite::Statement &statement, int index, const QString &text);
QString textColumn(const SQLite::Statement &statement, int index);

} // namespace wexa::db
