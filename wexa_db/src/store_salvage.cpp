/*
 * Rescues from a damaged store the unsent messages, the conversations they belong to and a few
 * "meta" rows, and puts them into a fresh store. readFrom opens the old file read-only and
 * collects rows in memory through read, which keeps whatever it got before an error; writeTo later
 * inserts them, matching columns by name so that the two files may have different schemas.
 * Messages are read first, because their rows determine which conversations to fetch, and only
 * they count towards the unsent total and its completeness.
 */
#include "store_salvage.h"

#include "db_log.h"
#include "tables.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <set>

namespace wexa::db
{

namespace
{

// The account for the sign-in screen and the installation's device id, the owner of the
// unsent messages (so that another user's sign-in still clears them), and the user's choices.
constexpr const char *kSalvagedMetaSql =
    R"(SELECT * FROM "meta" WHERE "key" IN )"
    R"(('account', 'device_id', 'auth.user_id', 'prefs.pinned', 'prefs.muted'))";
constexpr const char *kUnsentSql =
    R"(SELECT * FROM "messages" WHERE "status" IN ('pending', 'failed'))";
// Rows are read in ranges of rowids, so that a page lost in one range costs only that range.
constexpr std::int64_t kRowidRange = 256;
constexpr const char *kConversationSql = R"(SELECT * FROM "conversations" WHERE "id" = ?)";

// Column names come from the damaged file, so a quote inside one is doubled: a"b becomes "a""b".
std::string quotedName(const std::string &name)
{
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

// A table the database does not have gives an empty set, and writeTo then skips its rows.
std::set<std::string> columnsOf(SQLite::Database &db, const std::string &table)
{
    std::set<std::string> columns;
    SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?)");
    info.bind(1, table);
    while (info.executeStep())
        columns.insert(info.getColumn(0).getString());
    return columns;
}

} // namespace

// Returns whether the query ran to its end. Errors are logged, not thrown, and the rows read
// before one are still added to into, so false can come with data.
bool StoreSalvage::read(SQLite::Database &db, const std::string &table, const std::string &sql,
                        const std::vector<std::string> &bindings, std::vector<Rows> &into)
{
    Rows rows;
    rows.table = table;
    bool complete = false;
    try {
        SQLite::Statement query(db, sql);
        for (size_t i = 0; i < bindings.size(); ++i)
            query.bind(int(i) + 1, bindings[i]);
        for (int i = 0; i < query.getColumnCount(); ++i)
            rows.columns.emplace_back(query.getColumnName(i));
        while (query.executeStep()) {
            std::vector<Cell> row;
            for (int i = 0; i < query.getColumnCount(); ++i) {
                const SQLite::Column column = query.getColumn(i);
                switch (column.getType()) {
                case SQLITE_INTEGER:
                    row.emplace_back(column.getInt64());
                    break;
                case SQLITE_FLOAT:
                    row.emplace_back(column.getDouble());
                    break;
                case SQLITE_NULL:
                    row.emplace_back(std::monostate());
                    break;
                default:
                    // Text and blobs are both taken by byte count, so a zero byte inside does not
                    // cut them short. writeTo binds them all as text.
                    row.emplace_back(std::string(static_cast<const char *>(column.getBlob()),
                                                 size_t(column.getBytes())));
                }
            }
            // A row is added only once all its cells are read, so writeTo can index each row by
            // column position.
            rows.rows.push_back(std::move(row));
        }
        complete = true;
    } catch (const std::exception &e) {
        qCWarning(lcDb) << "salvage of" << table.c_str() << "stopped:" << e.what();
    }
    if (!rows.rows.empty())
        into.push_back(std::move(rows));
    return complete;
}

StoreSalvage StoreSalvage::readFrom(const QString &path)
{
    StoreSalvage salvage;
    try {
        SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
        // A file shorter than its header says is read up to its end rather than refused.
        db.exec("PRAGMA writable_schema = ON");
        // Stays empty when even the highest rowid cannot be read; the messages are then read with
        // one query, where the first error ends the reading.
        std::optional<std::int64_t> lastRowid;
        try {
            lastRowid =
                db.execAndGet(R"(SELECT COALESCE(MAX(rowid), 0) FROM "messages")").getInt64();
        } catch (const std::exception &e) {
            qCWarning(lcDb) << "salvage reads messages in one pass:" << e.what();
        }
        if (lastRowid) {
            salvage._unsentComplete = true;
            // With a highest rowid of 600 the ranges are 1 to 256, 257 to 512 and 513 to 768. A
            // failed range clears the complete flag but the loop goes on. An empty table gives 0,
            // so no range is read and the result counts as complete.
            for (std::int64_t from = 1; from <= *lastRowid; from += kRowidRange) {
                const std::string sql = std::string(kUnsentSql) + " AND rowid BETWEEN " +
                                        std::to_string(from) + " AND " +
                                        std::to_string(from + kRowidRange - 1);
                if (!read(db, kMessagesTable, sql, {}, salvage._tables))
                    salvage._unsentComplete = false;
            }
        } else {
            salvage._unsentComplete = read(db, kMessagesTable, kUnsentSql, {}, salvage._tables);
        }
        // Ids are gathered before any conversation is read, because read appends to the very list
        // this loop walks. The set makes each conversation be fetched once, however many unsent
        // messages it has.
        std::set<std::string> conversations;
        for (const Rows &rows : salvage._tables) {
            // The list holds nothing but message rows at this point, so counting them all is
            // right; reading conversations or "meta" earlier would inflate the number.
            salvage._unsent += int(rows.rows.size());
            const auto at = std::find(rows.columns.begin(), rows.columns.end(), "conversation_id");
            if (at == rows.columns.end())
                continue;
            const size_t index = size_t(at - rows.columns.begin());
            for (const auto &row : rows.rows) {
                if (const auto *id = std::get_if<std::string>(&row[index]))
                    conversations.insert(*id);
            }
        }
        // The results of these reads are ignored, since the complete flag speaks for the messages
        // alone.
        for (const std::string &id : conversations)
            read(db, kConversationsTable, kConversationSql, {id}, salvage._tables);
        read(db, kMetaTable, kSalvagedMetaSql, {}, salvage._tables);
    } catch (const std::exception &e) {
        qCWarning(lcDb) << "damaged store yields nothing:" << e.what();
        salvage._unsentComplete = false;
    }
    return salvage;
}

// Returns how many messages were really inserted, which the caller compares with the number
// salvaged. It opens no transaction of its own, and an error other than a rejected row leaves
// through the exception, so the caller's transaction decides what stays.
int StoreSalvage::writeTo(SQLite::Database &db) const
{
    int unsent = 0;
    for (const Rows &rows : _tables) {
        const std::set<std::string> known = columnsOf(db, rows.table);
        // Positions of the columns that the target table also has. If the second of three is
        // unknown, kept is {0, 2} and the statement has two parameters, fed from cells 0 and 2.
        std::vector<size_t> kept;
        std::string names;
        std::string marks;
        for (size_t i = 0; i < rows.columns.size(); ++i) {
            if (!known.count(rows.columns[i]))
                continue;
            kept.push_back(i);
            names += (names.empty() ? "" : ", ") + quotedName(rows.columns[i]);
            marks += marks.empty() ? "?" : ", ?";
        }
        if (kept.empty())
            continue;
        SQLite::Statement insert(db, "INSERT OR IGNORE INTO " + quotedName(rows.table) + " (" +
                                         names + ") VALUES (" + marks + ")");
        for (const auto &row : rows.rows) {
            // The statement is reused for each row and must be reset before it can be bound again.
            insert.reset();
            insert.clearBindings();
            for (size_t k = 0; k < kept.size(); ++k) {
                const int index = int(k) + 1;
                const Cell &cell = row[kept[k]];
                if (const auto *i = std::get_if<std::int64_t>(&cell))
                    insert.bind(index, static_cast<int64_t>(*i));
                else if (const auto *d = std::get_if<double>(&cell))
                    insert.bind(index, *d);
                else if (const auto *s = std::get_if<std::string>(&cell))
                    insert.bind(index, *s);
                else
                    insert.bind(index);
            }
            try {
                // A row ignored because its key already exists changes nothing and adds 0 to the
                // count.
                const int changed = insert.exec();
                if (rows.table == kMessagesTable)
                    unsent += changed;
            } catch (const SQLite::Exception &e) {
                // A row garbled beyond the schema's constraints is left behind.
                if ((e.getErrorCode() & 0xff) != SQLITE_CONSTRAINT &&
                    (e.getErrorCode() & 0xff) != SQLITE_MISMATCH)
                    throw;
                qCWarning(lcDb) << "salvaged row skipped:" << e.what();
            }
        }
    }
    return unsent;
}

} // namespace wexa::db
