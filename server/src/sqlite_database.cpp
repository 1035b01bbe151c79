#include "sqlite_database.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <utility>

namespace wexa::server
{

namespace
{
// A statement of its own, or one borrowed from the cache and handed back, reset and unbound,
// when done.
class SqliteStatement final : public StatementBackend
{
public:
    SqliteStatement(SQLite::Statement &statement, SqliteDatabase::CacheEntry *entry)
        : _statement(statement), _entry(entry)
    {
    }
    // _statement is bound before own is moved away; the move hands over the pointer and leaves the
    // statement at its address.
    explicit SqliteStatement(std::unique_ptr<SQLite::Statement> own)
        : _statement(*own), _own(std::move(own))
    {
    }
    ~SqliteStatement() override
    {
        if (!_entry)
            return;
        try {
            _statement.reset();
            _statement.clearBindings();
        } catch (const std::exception &) {
            // reset() repeats the last step's error; the statement itself stays usable
        }
        // Released last, once the statement has been reset, so the next borrower does not find a
        // cursor in mid-run.
        _entry->inUse = false;
    }
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    void bindInt(int index, std::int64_t value) override { _statement.bind(index, value); }
    void bindDouble(int index, double value) override { _statement.bind(index, value); }
    void bindText(int index, const std::string &value) override { _statement.bind(index, value); }
    void bindNull(int index) override { _statement.bind(index); }
    bool step() override
    {
        try {
            return _statement.executeStep();
        } catch (const SQLite::Exception &e) {
            rethrow(e);
        }
    }
    int exec() override
    {
        try {
            return _statement.exec();
        } catch (const SQLite::Exception &e) {
            rethrow(e);
        }
    }
    void reset() override { _statement.reset(); }
    bool isNull(int column) override { return _statement.getColumn(column).isNull(); }
    std::int64_t int64(int column) override { return _statement.getColumn(column).getInt64(); }
    double real(int column) override { return _statement.getColumn(column).getDouble(); }
    std::string text(int column) override { return _statement.getColumn(column).getString(); }

private:
    // Must be called from inside a catch block, since the bare throw passes on the exception being
    // handled. The extended code is needed because the primary one is the same for every
    // constraint; a foreign key failure, for example, goes on unchanged.
    [[noreturn]] static void rethrow(const SQLite::Exception &e)
    {
        const int code = e.getExtendedErrorCode();
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw ConstraintError(e.what());
        throw;
    }

    SQLite::Statement &_statement;
    std::unique_ptr<SQLite::Statement> _own;
    SqliteDatabase::CacheEntry *_entry = nullptr;
};
} // namespace

SqliteDatabase::SqliteDatabase(const std::string &path)
    // Only the I/O thread uses the connection (workers only hash), so SQLite's own locking
    // is not needed.
    : _db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX)
{
    _db.exec("PRAGMA journal_mode=WAL");
    _db.exec("PRAGMA synchronous=NORMAL");
    _db.exec("PRAGMA foreign_keys=ON");
    _db.setBusyTimeout(5000);
    migrate();
    // A checkpoint's fsyncs would stall every channel for their length.
    _db.exec("PRAGMA wal_autocheckpoint=0");
    // An in-memory database has no WAL file to checkpoint.
    if (path != ":memory:")
        _checkpoints = std::make_unique<WalCheckpointer>(path);
}

// user_version counts the steps already applied. With five steps and version 3, steps[3] and
// steps[4] run and the version becomes 5. New steps must therefore be appended, never inserted or
// reordered. Steps and version share a transaction, so a failure leaves the old version in place.
void SqliteDatabase::migrate()
{
    int count = 0;
    const auto *steps = migrations(&count);
    const int version = _db.execAndGet("PRAGMA user_version").getInt();
    if (version >= count)
        return;
    SQLite::Transaction tx(_db);
    for (int v = version; v < count; ++v)
        _db.exec(steps[v]);
    _db.exec("PRAGMA user_version=" + std::to_string(count));
    tx.commit();
}

Statement SqliteDatabase::prepare(const std::string &query)
{
    return Statement(
        std::make_unique<SqliteStatement>(std::make_unique<SQLite::Statement>(_db, query)));
}

Statement SqliteDatabase::cached(const std::string &query)
{
    auto &entry = _cache[query];
    if (!entry) {
        auto made = std::make_unique<CacheEntry>();
        try {
            made->statement = std::make_unique<SQLite::Statement>(_db, query);
        } catch (...) {
            // Removes the empty entry that the lookup above created, so failed queries do not pile
            // up in the map.
            _cache.erase(query);
            throw;
        }
        entry = std::move(made);
    }
    // Sharing the statement would reset the outer user's cursor and bindings, so the inner use
    // gets its own.
    if (entry->inUse) // nested use of the same text
        return prepare(query);
    entry->inUse = true;
    return Statement(std::make_unique<SqliteStatement>(*entry->statement, entry.get()));
}

void SqliteDatabase::exec(const std::string &script)
{
    _db.exec(script);
}

void SqliteDatabase::ensureTables(const std::string &schema)
{
    _db.exec(schema);
}

void SqliteDatabase::begin(bool immediate)
{
    // IMMEDIATE takes the write lock at once; a plain BEGIN waits until a statement needs a lock.
    _db.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

void SqliteDatabase::commit()
{
    _db.exec("COMMIT");
}

void SqliteDatabase::rollback()
{
    _db.exec("ROLLBACK");
}

bool SqliteDatabase::inTransaction() const
{
    // SQLite leaves autocommit mode between BEGIN and COMMIT or ROLLBACK, so 0 means a transaction
    // is open.
    return sqlite3_get_autocommit(_db.getHandle()) == 0;
}

} // namespace wexa::server
