#pragma once

#include "tables.h"

#include <SQLiteCpp/Statement.h>

#include <QString>

#include <string>
#include <variant>
#include <vector>

namespace wexa::db
{

// Column lists in table order, for SELECT statements.
extern const char *const kConversationColumns;
extern const char *const kMessageColumns;

Conversation readConversation(const SQLite::Statement &statement);
Message readMessage(const SQLite::Statement &statement);

// A present column of a partial row with the value to write (monostate is NULL).
struct ColumnValue {
    const char *column;
    std::variant<std::monostate, qint64, QString> value;
};

std::vector<ColumnValue> presentColumns(const ConversationsCompanion &row);
std::vector<ColumnValue> presentColumns(const MessagesCompanion &row);

enum class OnConflict {
    Fail,
    // Leave the existing row as it is (any uniqueness conflict).
    Ignore,
};

// INSERT of the given columns; column names come from the table definitions, never from
// outside input, and every value is a bound parameter.
std::string insertSql(const char *table, const std::vector<ColumnValue> &columns,
                      OnConflict onConflict);
void bindColumns(SQLite::Statement &statement, const std::vector<ColumnValue> &columns);

class DbConnection;
// Updates the present columns of the row whose keyColumn equals the row's key; inserts the
// row when there is none. Unlike INSERT ... ON CONFLICT, a partial row that names only some
// columns can update an existing row. Run inside one job, so it is atomic.
void upsert(DbConnection &c, const char *table, const char *keyColumn,
            const std::vector<ColumnValue> &columns);

} // namespace wexa::db
