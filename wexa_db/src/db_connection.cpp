#include "db_connection.h"

#include <sqlite3.h>

#include <cstring>

namespace wexa::db
{

DbConnection::DbConnection(std::unique_ptr<SQLite::Database> db) : _db(std::move(db))
{
    sqlite3 *handle = _db->getHandle();
    sqlite3_update_hook(handle, &DbConnection::onUpdate, this);
    sqlite3_commit_hook(handle, &DbConnection::onCommit, this);
    sqlite3_rollback_hook(handle, &DbConnection::onRollback, this);
}

DbConnection::~DbConnection()
{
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
    statement.tryReset();
    statement.clearBindings();
    return Stmt(statement);
}

int DbConnection::changes() const
{
    return sqlite3_changes(_db->getHandle());
}

TableSet DbConnection::takeCommittedTables()
{
    return std::exchange(_committed, 0);
}

void DbConnection::onUpdate(void *self, int, const char *, const char *table, long long)
{
    TableSet bit = kAllTables;
    if (std::strcmp(table, kMessagesTable) == 0)
        bit = tables(Table::Messages);
    else if (std::strcmp(table, kConversationsTable) == 0)
        bit = tables(Table::Conversations);
    else if (std::strcmp(table, kMetaTable) == 0)
        bit = tables(Table::Meta);
    static_cast<DbConnection *>(self)->_uncommitted |= bit;
}

int DbConnection::onCommit(void *self)
{
    auto *connection = static_cast<DbConnection *>(self);
    connection->_committed |= connection->_uncommitted;
    connection->_uncommitted = 0;
    return 0;
}

void DbConnection::onRollback(void *self)
{
    static_cast<DbConnection *>(self)->_uncommitted = 0;
}

void bindText(SQLite::Statement &statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    statement.bind(index, std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString textColumn(const SQLite::Statement &statement, int index)
{
    const SQLite::Column column = statement.getColumn(index);
    return QString::fromUtf8(static_cast<const char *>(column.getBlob()), column.getBytes());
}

} // namespace wexa::db
