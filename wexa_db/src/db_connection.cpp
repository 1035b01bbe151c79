/*
 * Keeps one SQLite handle with its cached prepared statements, and records through three hooks
 * what its transactions change. Changes gather as uncommitted; a commit adds them to the committed
 * side, a rollback drops them, and the take calls hand over the committed side and leave it empty.
 * RowQuery, in the second half, works on the C interface directly and turns error codes into
 * exceptions when preparing, binding and stepping.
 */
#include "db_connection.h"

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include <cstring>

namespace wexa::db
{

namespace
{
// Beyond this many changed rows a watch reads everything again anyway.
constexpr size_t kMaxTrackedRows = 4096;
} // namespace

void RowChanges::add(const RowChanges &more)
{
    if (all)
        return;
    // With 4000 rowids held, 100 more would pass 4096, so the list is given up for the all flag.
    // Once that is set, the list stays empty.
    if (more.all || rowids.size() + more.rowids.size() > kMaxTrackedRows) {
        all = true;
        rowids.clear();
        return;
    }
    rowids.insert(rowids.end(), more.rowids.begin(), more.rowids.end());
}

DbConnection::DbConnection(std::unique_ptr<SQLite::Database> db) : _db(std::move(db))
{
    sqlite3 *handle = _db->getHandle();
    // The hooks hold this as a raw pointer, so the object must keep its address while they are
    // installed.
    sqlite3_update_hook(handle, &DbConnection::onUpdate, this);
    sqlite3_commit_hook(handle, &DbConnection::onCommit, this);
    sqlite3_rollback_hook(handle, &DbConnection::onRollback, this);
}

DbConnection::~DbConnection()
{
    // Statements must be finalized while the handle is open; _db closes it only after this body.
    // The keyed map merely borrows from _statements, so it is emptied before its owner.
    _queries.clear();
    _statementsByKey.clear();
    _statements.clear();
    sqlite3 *handle = _db->getHandle();
    sqlite3_update_hook(handle, nullptr, nullptr);
    sqlite3_commit_hook(handle, nullptr, nullptr);
    sqlite3_rollback_hook(handle, nullptr, nullptr);
}

DbConnection::Stmt DbConnection::prepare(const std::string &sql)
{
    auto it = _statements.find(sql);
    if (it == _statements.end())
        it = _statements.emplace(sql, std::make_unique<SQLite::Statement>(*_db, sql)).first;
    SQLite::Statement &statement = *it->second;
    // tryReset does not throw, so an error left by the statement's previous run cannot fail this
    // one. Asking for the same text while an earlier guard is in use resets that guard's statement
    // too.
    statement.tryReset();
    statement.clearBindings();
    return Stmt(statement);
}

DbConnection::Stmt DbConnection::prepare(quint64 key, const std::function<std::string()> &sql)
{
    // For a known key sql() is not called, so a key must stand for the same text for the
    // connection's whole life.
    auto it = _statementsByKey.find(key);
    if (it == _statementsByKey.end()) {
        const std::string text = sql();
        // Shares the statement if the text is already cached. The borrowed pointer survives
        // rehashing because the map holds the statement through a unique_ptr.
        auto found = _statements.find(text);
        if (found == _statements.end())
            found =
                _statements.emplace(text, std::make_unique<SQLite::Statement>(*_db, text)).first;
        it = _statementsByKey.emplace(key, found->second.get()).first;
    }
    SQLite::Statement &statement = *it->second;
    statement.tryReset();
    statement.clearBindings();
    return Stmt(statement);
}

DbConnection::Query DbConnection::query(const std::string &sql)
{
    auto it = _queries.find(sql);
    if (it == _queries.end())
        it = _queries.emplace(sql, std::make_unique<RowQuery>(_db->getHandle(), sql)).first;
    it->second->reset();
    return Query(*it->second);
}

int DbConnection::changes() const
{
    return sqlite3_changes(_db->getHandle());
}

TableSet DbConnection::takeCommittedTables()
{
    return std::exchange(_committed, 0);
}

RowChanges DbConnection::takeCommittedRows()
{
    return std::exchange(_committedRows, {});
}

void DbConnection::onUpdate(void *self, int, const char *, const char *table, long long rowid)
{
    auto *connection = static_cast<DbConnection *>(self);
    // A table not recognised below counts as a change to all tables, so a watch may run needlessly
    // but does not miss it.
    TableSet bit = kAllTables;
    if (std::strcmp(table, kMessagesTable) == 0)
        bit = tables(Table::Messages);
    else if (std::strcmp(table, kConversationsTable) == 0) {
        bit = tables(Table::Conversations);
        RowChanges &rows = connection->_uncommittedRows;
        if (!rows.all && rows.rowids.size() >= kMaxTrackedRows) {
            rows.all = true;
            rows.rowids.clear();
        } else if (!rows.all)
            rows.rowids.push_back(rowid);
    } else if (std::strcmp(table, kMetaTable) == 0)
        bit = tables(Table::Meta);
    else if (std::strcmp(table, kSyncMarksTable) == 0)
        bit = tables(Table::SyncMarks);
    else if (std::strncmp(table, kMessageSearchPrefix, std::strlen(kMessageSearchPrefix)) == 0)
        bit = tables(Table::MessageSearch);
    connection->_uncommitted |= bit;
}

int DbConnection::onCommit(void *self)
{
    auto *connection = static_cast<DbConnection *>(self);
    // Merged rather than assigned: several transactions may commit before the next take.
    connection->_committed |= connection->_uncommitted;
    connection->_uncommitted = 0;
    connection->_committedRows.add(std::exchange(connection->_uncommittedRows, {}));
    // Zero lets the commit go on; another value would make SQLite roll it back.
    return 0;
}

void DbConnection::onRollback(void *self)
{
    auto *connection = static_cast<DbConnection *>(self);
    connection->_uncommitted = 0;
    connection->_uncommittedRows = {};
}

void bindText(SQLite::Statement &statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The explicit length keeps embedded zero characters, and a null QString is bound as empty
    // text, not as NULL.
    statement.bind(index, std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString textColumn(const SQLite::Statement &statement, int index)
{
    const SQLite::Column column = statement.getColumn(index);
    return QString::fromUtf8(static_cast<const char *>(column.getBlob()), column.getBytes());
}

} // namespace wexa::db

namespace wexa::db
{

RowQuery::RowQuery(sqlite3 *db, const std::string &sql) : _db(db)
{
    // If this fails, the constructor throws and the destructor does not run, but SQLite has then
    // left no statement to finalize.
    const int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()) + 1,
                                      SQLITE_PREPARE_PERSISTENT, &_statement, nullptr);
    if (rc != SQLITE_OK)
        throw SQLite::Exception(db, rc);
}

RowQuery::~RowQuery()
{
    sqlite3_finalize(_statement);
}

void RowQuery::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLite must take its own copy (SQLITE_TRANSIENT), since utf8 is gone when this returns.
    const int rc = sqlite3_bind_text(_statement, index, utf8.constData(),
                                     static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw SQLite::Exception(_db, rc);
}

void RowQuery::bind(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(_statement, index, value);
    if (rc != SQLITE_OK)
        throw SQLite::Exception(_db, rc);
}

bool RowQuery::step()
{
    const int rc = sqlite3_step(_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw SQLite::Exception(_db, rc);
}

void RowQuery::reset()
{
    // The result only repeats an error that step() has already thrown. Resetting keeps the bound
    // values, so they are cleared separately.
    sqlite3_reset(_statement);
    sqlite3_clear_bindings(_statement);
}

bool RowQuery::isNull(int column) const
{
    return sqlite3_column_type(_statement, column) == SQLITE_NULL;
}

qint64 RowQuery::int64(int column) const
{
    return sqlite3_column_int64(_statement, column);
}

QString RowQuery::text(int column) const
{
    // The text is fetched before its size, as fetching may convert the value and change its byte
    // count.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(_statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(_statement, column));
}

std::optional<qint64> RowQuery::optionalInt64(int column) const
{
    // SQLite reads NULL as 0, so only this check tells a missing value from a stored 0.
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

std::optional<QString> RowQuery::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

} // namespace wexa::db
