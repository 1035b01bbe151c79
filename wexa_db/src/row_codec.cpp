/*
 * Translates between table rows and the row structs, and writes partial rows. Everything hangs on
 * position: the SELECT column lists, the indexes in the readers and the ordinals handed to add
 * follow one numbering per table. For writing, presentColumns gathers the fields that were given,
 * in ascending ordinal, along with a bitmask of them; insert and upsert build their SQL from that
 * list, and the mask becomes part of the statement cache key. upsert tries an UPDATE first and
 * goes on to insert when no row matched.
 */
#include "row_codec.h"

#include "db_connection.h"

#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

namespace wexa::db
{

// readConversation fetches by position, so adding or moving a column here means changing its
// indexes too, along with the ordinals in presentColumns. The same holds for the message list and
// readMessage.
const char *const kConversationColumns =
    R"("id", "type", "name", "owner_id", "last_seq", "last_at", "read_seq", "last_text", )"
    R"("last_sender_id", "peer_user_id", "peer_wexa_no", "peer_account")";
const char *const kMessageColumns =
    R"("client_msg_id", "conversation_id", "msg_id", "sender_id", "seq", "server_ts", "type", )"
    R"("content", "reply_to", "mentions", "state", "status", "created_at")";

namespace
{

// An absent field leaves no trace, whereas a present but empty optional is listed as NULL. That
// difference lets an update clear one column without touching those that were not given.
template <typename T>
void add(PresentColumns &out, const char *column, int ordinal, const Value<T> &v)
{
    if (!v.present())
        return;
    // Ordinals 0 and 6 together give 1 + 64 = 65. The mask has 32 bits, so an ordinal must stay
    // below 32.
    out.mask |= 1u << ordinal;
    if constexpr (std::is_same_v<T, QString>) {
        out.columns.push_back({column, ordinal, &v.value()});
    } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
        if (v.value())
            out.columns.push_back({column, ordinal, &*v.value()});
        else
            out.columns.push_back({column, ordinal, std::monostate()});
    } else if constexpr (std::is_same_v<T, std::optional<qint64>>) {
        if (v.value())
            out.columns.push_back({column, ordinal, *v.value()});
        else
            out.columns.push_back({column, ordinal, std::monostate()});
    } else {
        out.columns.push_back({column, ordinal, static_cast<qint64>(v.value())});
    }
}

void bindColumn(SQLite::Statement &statement, int index, const ColumnValue &c)
{
    if (const auto *i = std::get_if<qint64>(&c.value))
        statement.bind(index, static_cast<int64_t>(*i));
    else if (const auto *t = std::get_if<const QString *>(&c.value))
        bindText(statement, index, **t);
    else
        statement.bind(index);
}

// Statement cache keys: which table, which statement, which columns.
enum class Kind : quint64 { Insert = 0, InsertIgnore = 1, UpdateByKey = 2 };
// The three parts occupy separate bits, so keys cannot collide while kind stays below 256.
// Updating "id" and "read_seq" of a conversation gives table 1, kind 2 and mask 65, which is
// 0x10200000041. Values play no part, because NULL is bound like any other value and leaves the
// SQL unchanged.
quint64 cacheKey(const PresentColumns &row, Kind kind)
{
    return (quint64(row.tableId) << 40) | (quint64(kind) << 32) | row.mask;
}

std::string quoted(const char *name)
{
    return std::string("\"") + name + "\"";
}

} // namespace

Conversation readConversation(const RowQuery &s)
{
    Conversation row;
    row.id = s.text(0);
    row.type = s.text(1);
    row.name = s.text(2);
    row.ownerId = s.text(3);
    row.lastSeq = s.int64(4);
    row.lastAt = s.optionalInt64(5);
    row.readSeq = s.int64(6);
    row.lastText = s.text(7);
    row.lastSenderId = s.text(8);
    row.peerUserId = s.optionalText(9);
    row.peerWexaNo = s.optionalInt64(10);
    row.peerAccount = s.optionalText(11);
    return row;
}

Message readMessage(const RowQuery &s)
{
    Message row;
    row.clientMsgId = s.text(0);
    row.conversationId = s.text(1);
    row.msgId = s.optionalText(2);
    row.senderId = s.text(3);
    row.seq = s.optionalInt64(4);
    row.serverTs = s.optionalInt64(5);
    row.type = static_cast<int>(s.int64(6));
    row.content = s.text(7);
    row.replyTo = s.text(8);
    row.mentions = s.text(9);
    row.state = static_cast<int>(s.int64(10));
    row.status = s.text(11);
    row.createdAt = s.int64(12);
    return row;
}

PresentColumns presentColumns(const ConversationsCompanion &r)
{
    // The add calls must stay in ascending ordinal: upsert looks for the key at the front, and
    // equal masks must produce the same column order, since they share a cached statement.
    PresentColumns out{kConversationsTable, 1, {}, 0};
    out.columns.reserve(12);
    add(out, "id", 0, r.id);
    add(out, "type", 1, r.type);
    add(out, "name", 2, r.name);
    add(out, "owner_id", 3, r.ownerId);
    add(out, "last_seq", 4, r.lastSeq);
    add(out, "last_at", 5, r.lastAt);
    add(out, "read_seq", 6, r.readSeq);
    add(out, "last_text", 7, r.lastText);
    add(out, "last_sender_id", 8, r.lastSenderId);
    add(out, "peer_user_id", 9, r.peerUserId);
    add(out, "peer_wexa_no", 10, r.peerWexaNo);
    add(out, "peer_account", 11, r.peerAccount);
    return out;
}

PresentColumns presentColumns(const MessagesCompanion &r)
{
    PresentColumns out{kMessagesTable, 2, {}, 0};
    out.columns.reserve(13);
    add(out, "client_msg_id", 0, r.clientMsgId);
    add(out, "conversation_id", 1, r.conversationId);
    add(out, "msg_id", 2, r.msgId);
    add(out, "sender_id", 3, r.senderId);
    add(out, "seq", 4, r.seq);
    add(out, "server_ts", 5, r.serverTs);
    add(out, "type", 6, r.type);
    add(out, "content", 7, r.content);
    add(out, "reply_to", 8, r.replyTo);
    add(out, "mentions", 9, r.mentions);
    add(out, "state", 10, r.state);
    add(out, "status", 11, r.status);
    add(out, "created_at", 12, r.createdAt);
    return out;
}

void insert(DbConnection &c, const PresentColumns &row, OnConflict onConflict)
{
    // An empty list would produce "() VALUES ()", which SQLite does not parse.
    if (row.columns.empty())
        throw SQLite::Exception(std::string("no columns given for a row of ") + row.table,
                                SQLITE_MISUSE);
    const Kind kind = onConflict == OnConflict::Ignore ? Kind::InsertIgnore : Kind::Insert;
    // The SQL text may depend only on what the key covers: table, kind and the set of columns.
    // Anything else that changes the text needs its own bits in cacheKey.
    auto statement = c.prepare(cacheKey(row, kind), [&] {
        std::string names;
        std::string params;
        for (const ColumnValue &column : row.columns) {
            names += (names.empty() ? "" : ", ") + quoted(column.column);
            params += params.empty() ? "?" : ", ?";
        }
        std::string sql =
            "INSERT INTO " + quoted(row.table) + " (" + names + ") VALUES (" + params + ")";
        if (onConflict == OnConflict::Ignore)
            sql += " ON CONFLICT DO NOTHING";
        return sql;
    });
    int index = 1;
    for (const ColumnValue &column : row.columns)
        bindColumn(*statement, index++, column);
    statement->exec();
}

void upsert(DbConnection &c, const PresentColumns &row)
{
    // Columns are sorted by ordinal, so a given key can only be the first one. Without a key the
    // row goes straight to insert.
    const bool hasKey = !row.columns.empty() && row.columns.front().ordinal == 0;
    if (hasKey && row.columns.size() > 1) {
        auto statement = c.prepare(cacheKey(row, Kind::UpdateByKey), [&] {
            std::string assignments;
            for (size_t i = 1; i < row.columns.size(); ++i)
                assignments +=
                    (assignments.empty() ? "" : ", ") + quoted(row.columns[i].column) + " = ?";
            return "UPDATE " + quoted(row.table) + " SET " + assignments + " WHERE " +
                   quoted(row.columns.front().column) + " = ?";
        });
        // The SET parameters come first and the key of the WHERE clause last: for "id", "name" and
        // "read_seq", name is bound to 1, read_seq to 2 and id to 3.
        int index = 1;
        for (size_t i = 1; i < row.columns.size(); ++i)
            bindColumn(*statement, index++, row.columns[i]);
        bindColumn(*statement, index, row.columns.front());
        // SQLite counts matched rows even if their values did not change, so 0 means that no row
        // has this key.
        if (statement->exec() > 0)
            return;
    }
    // Only the key given: an existing row stays as it is.
    insert(c, row, hasKey && row.columns.size() == 1 ? OnConflict::Ignore : OnConflict::Fail);
}

} // namespace wexa::db
