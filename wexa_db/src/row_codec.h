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

class RowQuery;
// Rows selected with the column lists above.
Conversation readConversation(const RowQuery &row);
Message readMessage(const RowQuery &row);

// A present column of a partial row with the value to write (monostate is NULL). Text points
// into the row, which must outlive the ColumnValue.
struct ColumnValue {
    const char *column;
    int ordinal; // position in the table
    std::variant<std::monostate, qint64, const QString *> value;
};

// The present columns of a partial row, and which ones they are (bit per ordinal).
struct PresentColumns {
    const char *table;
    int tableId;
    std::vector<ColumnValue> columns;
    quint32 mask = 0;
};

PresentColumns presentColumns(const ConversationsCompanion &row);
PresentColumns presentColumns(const MessagesCompanion &row);

enum class OnConflict {
    Fail,
    // Leave the existing row as it is (any uniqueness conflict).
    Ignore,
};

class DbConnection;

// INSERT of the present columns; column names come from the table definitions, never from
// outside input, and every value is a bound parameter. Throws when no column is present.
void insert(DbConnection &c, const PresentColumns &row, OnConflict onConflict);

// Updates the present columns of the row whose key column (ordinal 0) equals the row's key;
// inserts the row when there is none. Unlike INSERT ... ON CONFLICT, a partial row that names
// only some columns can update an existing row. Run inside one job, so it is atomic.
void upsert(DbConnection &c, const PresentColumns &row);

} // namespace wexa::db
