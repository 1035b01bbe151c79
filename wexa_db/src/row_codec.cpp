#include "row_codec.h"

#include "db_connection.h"

#include <cstring>

namespace wexa::db
{

const char *const kConversationColumns =
    R"("id", "type", "name", "owner_id", "last_seq", "last_at", "read_seq", "last_text", )"
    R"("last_sender_id", "peer_user_id", "peer_wexa_no", "peer_account")";
const char *const kMessageColumns =
    R"("client_msg_id", "conversation_id", "msg_id", "sender_id", "seq", "server_ts", "type", )"
    R"("content", "reply_to", "mentions", "state", "status", "created_at")";

namespace
{

std::optional<qint64> optionalInt(const SQLite::Statement &statement, int index)
{
    if (statement.isColumnNull(index))
        return std::nullopt;
    return statement.getColumn(index).getInt64();
}

std::optional<QString> optionalText(const SQLite::Statement &statement, int index)
{
    if (statement.isColumnNull(index))
        return std::nullopt;
    return textColumn(statement, index);
}

qint64 intColumn(const SQLite::Statement &statement, int index)
{
    return statement.getColumn(index).getInt64();
}

template <typename T> void add(std::vector<ColumnValue> &out, const char *column, const Value<T> &v)
{
    if (!v.present())
        return;
    if constexpr (std::is_same_v<T, QString>) {
        out.push_back({column, v.value()});
    } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
        if (v.value())
            out.push_back({column, *v.value()});
        else
            out.push_back({column, std::monostate()});
    } else if constexpr (std::is_same_v<T, std::optional<qint64>>) {
        if (v.value())
            out.push_back({column, *v.value()});
        else
            out.push_back({column, std::monostate()});
    } else {
        out.push_back({column, static_cast<qint64>(v.value())});
    }
}

} // namespace

Conversation readConversation(const SQLite::Statement &s)
{
    Conversation row;
    row.id = textColumn(s, 0);
    row.type = textColumn(s, 1);
    row.name = textColumn(s, 2);
    row.ownerId = textColumn(s, 3);
    row.lastSeq = intColumn(s, 4);
    row.lastAt = optionalInt(s, 5);
    row.readSeq = intColumn(s, 6);
    row.lastText = textColumn(s, 7);
    row.lastSenderId = textColumn(s, 8);
    row.peerUserId = optionalText(s, 9);
    row.peerWexaNo = optionalInt(s, 10);
    row.peerAccount = optionalText(s, 11);
    return row;
}

Message readMessage(const SQLite::Statement &s)
{
    Message row;
    row.clientMsgId = textColumn(s, 0);
    row.conversationId = textColumn(s, 1);
    row.msgId = optionalText(s, 2);
    row.senderId = textColumn(s, 3);
    row.seq = optionalInt(s, 4);
    row.serverTs = optionalInt(s, 5);
    row.type = static_cast<int>(intColumn(s, 6));
    row.content = textColumn(s, 7);
    row.replyTo = textColumn(s, 8);
    row.mentions = textColumn(s, 9);
    row.state = static_cast<int>(intColumn(s, 10));
    row.status = textColumn(s, 11);
    row.createdAt = intColumn(s, 12);
    return row;
}

std::vector<ColumnValue> presentColumns(const ConversationsCompanion &r)
{
    std::vector<ColumnValue> out;
    add(out, "id", r.id);
    add(out, "type", r.type);
    add(out, "name", r.name);
    add(out, "owner_id", r.ownerId);
    add(out, "last_seq", r.lastSeq);
    add(out, "last_at", r.lastAt);
    add(out, "read_seq", r.readSeq);
    add(out, "last_text", r.lastText);
    add(out, "last_sender_id", r.lastSenderId);
    add(out, "peer_user_id", r.peerUserId);
    add(out, "peer_wexa_no", r.peerWexaNo);
    add(out, "peer_account", r.peerAccount);
    return out;
}

std::vector<ColumnValue> presentColumns(const MessagesCompanion &r)
{
    std::vector<ColumnValue> out;
    add(out, "client_msg_id", r.clientMsgId);
    add(out, "conversation_id", r.conversationId);
    add(out, "msg_id", r.msgId);
    add(out, "sender_id", r.senderId);
    add(out, "seq", r.seq);
    add(out, "server_ts", r.serverTs);
    add(out, "type", r.type);
    add(out, "content", r.content);
    add(out, "reply_to", r.replyTo);
    add(out, "mentions", r.mentions);
    add(out, "state", r.state);
    add(out, "status", r.status);
    add(out, "created_at", r.createdAt);
    return out;
}

std::string insertSql(const char *table, const std::vector<ColumnValue> &columns,
                      OnConflict onConflict)
{
    std::string names;
    std::string params;
    for (const ColumnValue &c : columns) {
        names += std::string(names.empty() ? "\"" : ", \"") + c.column + "\"";
        params += params.empty() ? "?" : ", ?";
    }
    std::string sql = std::string("INSERT INTO \"") + table + "\" ";
    sql +=
        columns.empty() ? std::string("DEFAULT VALUES") : "(" + names + ") VALUES (" + params + ")";
    if (onConflict == OnConflict::Ignore)
        sql += " ON CONFLICT DO NOTHING";
    return sql;
}

void upsert(DbConnection &c, const char *table, const char *keyColumn,
            const std::vector<ColumnValue> &columns)
{
    const ColumnValue *key = nullptr;
    std::vector<ColumnValue> updates;
    std::string assignments;
    for (const ColumnValue &column : columns) {
        if (std::strcmp(column.column, keyColumn) == 0) {
            key = &column;
        } else {
            updates.push_back(column);
            assignments +=
                std::string(assignments.empty() ? "\"" : ", \"") + column.column + "\" = ?";
        }
    }
    if (key && !updates.empty()) {
        updates.push_back(*key);
        auto statement = c.prepare(std::string("UPDATE \"") + table + "\" SET " + assignments +
                                   " WHERE \"" + keyColumn + "\" = ?");
        bindColumns(*statement, updates);
        if (statement->exec() > 0)
            return;
    }
    // Only the key given: an existing row stays as it is.
    auto statement = c.prepare(
        insertSql(table, columns, key && updates.empty() ? OnConflict::Ignore : OnConflict::Fail));
    bindColumns(*statement, columns);
    statement->exec();
}

void bindColumns(SQLite::Statement &statement, const std::vector<ColumnValue> &columns)
{
    int index = 1;
    for (const ColumnValue &c : columns) {
        if (const auto *i = std::get_if<qint64>(&c.value))
            statement.bind(index, static_cast<int64_t>(*i));
        else if (const auto *t = std::get_if<QString>(&c.value))
            bindText(statement, index, *t);
        else
            statement.bind(index);
        ++index;
    }
}

} // namespace wexa::db
