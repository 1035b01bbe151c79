#include "chat_dao.h"

#include "data_protection.h"
#include "row_codec.h"

#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <algorithm>

namespace wexa::db
{

namespace
{

const std::string kSelectConversations =
    std::string("SELECT ") + kConversationColumns + R"( FROM "conversations")";
const std::string kSelectMessages =
    std::string("SELECT ") + kMessageColumns + R"( FROM "messages")";
// Newest first; a message without a server time (pending) sorts by its creation time.
constexpr const char *kNewestFirst =
    R"( ORDER BY COALESCE("server_ts", "created_at") DESC, "seq" DESC)";

constexpr int kTimelineLimit = 200;
constexpr int kSearchLimit = 100;
constexpr int kSearchAllLimit = 50;

QList<Conversation> readConversations(DbConnection::Stmt &statement)
{
    QList<Conversation> rows;
    while (statement->executeStep())
        rows.push_back(readConversation(*statement));
    return rows;
}

QList<Message> readMessages(DbConnection::Stmt &statement)
{
    QList<Message> rows;
    while (statement->executeStep())
        rows.push_back(readMessage(*statement));
    return rows;
}

void requireColumns(const std::vector<ColumnValue> &columns, const char *what)
{
    if (columns.empty())
        throw SQLite::Exception(std::string("no columns given for ") + what, SQLITE_MISUSE);
}

void insertRemoteOn(DbConnection &c, const MessagesCompanion &row)
{
    const auto columns = presentColumns(row);
    requireColumns(columns, "a message");
    auto statement = c.prepare(insertSql(kMessagesTable, columns, OnConflict::Ignore));
    bindColumns(*statement, columns);
    statement->exec();
}

QString protectValue(const QString &clear)
{
    return QString::fromLatin1(platform::protectData(clear.toUtf8()).toBase64());
}

std::optional<QString> unprotectValue(const QString &stored)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto clear = platform::unprotectData(*decoded);
    if (!clear)
        return std::nullopt;
    return QString::fromUtf8(*clear);
}

bool isProtectedKey(const QString &key)
{
    return key == QLatin1String(ChatDao::kRefreshTokenKey);
}

} // namespace

QCoro::Task<std::optional<QString>> ChatDao::metaValue(QString key)
{
    return _db.run([key = std::move(key)](DbConnection &c) -> std::optional<QString> {
        auto statement = c.prepare(R"(SELECT "value" FROM "meta" WHERE "key" = ?)");
        bindText(*statement, 1, key);
        if (!statement->executeStep())
            return std::nullopt;
        QString value = textColumn(*statement, 0);
        if (isProtectedKey(key) && !value.isEmpty())
            return unprotectValue(value);
        return value;
    });
}

QCoro::Task<void> ChatDao::setMetaValue(QString key, QString value)
{
    return _db.run([key = std::move(key), value = std::move(value)](DbConnection &c) {
        const QString stored =
            isProtectedKey(key) && !value.isEmpty() ? protectValue(value) : value;
        auto statement =
            c.prepare(R"(INSERT INTO "meta" ("key", "value") VALUES (?, ?) )"
                      R"(ON CONFLICT ("key") DO UPDATE SET "value" = excluded."value")");
        bindText(*statement, 1, key);
        bindText(*statement, 2, stored);
        statement->exec();
    });
}

QCoro::Task<void> ChatDao::upsertConversation(ConversationsCompanion row)
{
    return _db.run([row = std::move(row)](DbConnection &c) {
        const auto columns = presentColumns(row);
        requireColumns(columns, "a conversation");
        upsert(c, kConversationsTable, "id", columns);
    });
}

QCoro::Task<std::optional<Conversation>> ChatDao::conversationById(QString id)
{
    return _db.run([id = std::move(id)](DbConnection &c) -> std::optional<Conversation> {
        auto statement = c.prepare(kSelectConversations + R"( WHERE "id" = ?)");
        bindText(*statement, 1, id);
        if (!statement->executeStep())
            return std::nullopt;
        return readConversation(*statement);
    });
}

QCoro::Task<QList<Conversation>> ChatDao::allConversations()
{
    return _db.run([](DbConnection &c) {
        auto statement = c.prepare(kSelectConversations);
        return readConversations(statement);
    });
}

QCoro::Task<void> ChatDao::bumpConversation(QString conversationId, qint64 lastAt, QString lastText,
                                            QString lastSenderId, qint64 lastSeq)
{
    return _db.run([=](DbConnection &c) {
        auto statement = c.prepare(R"(UPDATE "conversations" SET "last_seq" = ?, "last_at" = ?, )"
                                   R"("last_text" = ?, "last_sender_id" = ? WHERE "id" = ?)");
        statement->bind(1, static_cast<int64_t>(lastSeq));
        statement->bind(2, static_cast<int64_t>(lastAt));
        bindText(*statement, 3, lastText);
        bindText(*statement, 4, lastSenderId);
        bindText(*statement, 5, conversationId);
        statement->exec();
    });
}

QCoro::Task<void> ChatDao::touchConversation(QString conversationId, qint64 lastAt,
                                             QString lastText, QString lastSenderId)
{
    return _db.run([=](DbConnection &c) {
        auto statement = c.prepare(R"(UPDATE "conversations" SET "last_at" = ?, )"
                                   R"("last_text" = ?, "last_sender_id" = ? WHERE "id" = ?)");
        statement->bind(1, static_cast<int64_t>(lastAt));
        bindText(*statement, 2, lastText);
        bindText(*statement, 3, lastSenderId);
        bindText(*statement, 4, conversationId);
        statement->exec();
    });
}

QCoro::Task<void> ChatDao::setReadSeq(QString conversationId, qint64 readSeq)
{
    return _db.run([=](DbConnection &c) {
        auto statement = c.prepare(R"(UPDATE "conversations" SET "read_seq" = ? WHERE "id" = ?)");
        statement->bind(1, static_cast<int64_t>(readSeq));
        bindText(*statement, 2, conversationId);
        statement->exec();
    });
}

QCoro::Task<void> ChatDao::deleteConversation(QString id)
{
    // One job is one transaction.
    return _db.run([id = std::move(id)](DbConnection &c) {
        {
            auto statement = c.prepare(R"(DELETE FROM "messages" WHERE "conversation_id" = ?)");
            bindText(*statement, 1, id);
            statement->exec();
        }
        auto statement = c.prepare(R"(DELETE FROM "conversations" WHERE "id" = ?)");
        bindText(*statement, 1, id);
        statement->exec();
    });
}

QCoro::Task<void> ChatDao::insertPending(MessagesCompanion row)
{
    return _db.run([row = std::move(row)](DbConnection &c) {
        const auto columns = presentColumns(row);
        requireColumns(columns, "a message");
        upsert(c, kMessagesTable, "client_msg_id", columns);
    });
}

namespace
{
constexpr const char *kAckSql = R"(UPDATE "messages" SET "msg_id" = ?, "seq" = ?, )"
                                R"("server_ts" = ?, "status" = 'sent' WHERE "client_msg_id" = ?)";

int ack(DbConnection &c, const std::string &sql, const QString &clientMsgId, const QString &msgId,
        qint64 seq, qint64 serverTs)
{
    auto statement = c.prepare(sql);
    bindText(*statement, 1, msgId);
    statement->bind(2, static_cast<int64_t>(seq));
    statement->bind(3, static_cast<int64_t>(serverTs));
    bindText(*statement, 4, clientMsgId);
    return statement->exec();
}
} // namespace

QCoro::Task<void> ChatDao::markAcked(QString clientMsgId, QString msgId, qint64 seq,
                                     qint64 serverTs)
{
    return _db.run([=](DbConnection &c) { ack(c, kAckSql, clientMsgId, msgId, seq, serverTs); });
}

QCoro::Task<bool> ChatDao::ackIfPending(QString clientMsgId, QString msgId, qint64 seq,
                                        qint64 serverTs)
{
    return _db.run([=](DbConnection &c) {
        return ack(c, std::string(kAckSql) + R"( AND "status" = 'pending')", clientMsgId, msgId,
                   seq, serverTs) > 0;
    });
}

QCoro::Task<void> ChatDao::markFailed(QString clientMsgId)
{
    return _db.run([=](DbConnection &c) {
        auto statement =
            c.prepare(R"(UPDATE "messages" SET "status" = 'failed' WHERE "client_msg_id" = ?)");
        bindText(*statement, 1, clientMsgId);
        statement->exec();
    });
}

QCoro::Task<void> ChatDao::markRecalled(QString conversationId, QString msgId)
{
    return _db.run([=](DbConnection &c) {
        auto statement = c.prepare(R"(UPDATE "messages" SET "state" = 1 )"
                                   R"(WHERE "conversation_id" = ? AND "msg_id" = ?)");
        bindText(*statement, 1, conversationId);
        bindText(*statement, 2, msgId);
        statement->exec();
    });
}

QCoro::Task<void> ChatDao::insertRemote(MessagesCompanion row)
{
    return _db.run([row = std::move(row)](DbConnection &c) { insertRemoteOn(c, row); });
}

QCoro::Task<void> ChatDao::applyRemoteMessage(MessagesCompanion row, QString preview, qint64 seq,
                                              qint64 serverTs)
{
    return _db.run([row = std::move(row), preview = std::move(preview), seq,
                    serverTs](DbConnection &c) {
        insertRemoteOn(c, row);
        if (!row.conversationId.present())
            return;
        auto statement = c.prepare(R"(UPDATE "conversations" SET "last_seq" = ?, "last_at" = ?, )"
                                   R"("last_text" = ?, "last_sender_id" = ? WHERE "id" = ?)");
        statement->bind(1, static_cast<int64_t>(seq));
        statement->bind(2, static_cast<int64_t>(serverTs));
        bindText(*statement, 3, preview);
        bindText(*statement, 4, row.senderId.present() ? row.senderId.value() : QString());
        bindText(*statement, 5, row.conversationId.value());
        statement->exec();
    });
}

QCoro::Task<QList<Message>> ChatDao::pendingOf(QString conversationId)
{
    return _db.run([=](DbConnection &c) {
        auto statement =
            c.prepare(kSelectMessages + R"( WHERE "conversation_id" = ? AND "status" = 'pending')"
                                        R"( ORDER BY "created_at" ASC)");
        bindText(*statement, 1, conversationId);
        return readMessages(statement);
    });
}

QCoro::Task<qint64> ChatDao::maxSeq(QString conversationId)
{
    return _db.run([=](DbConnection &c) -> qint64 {
        auto statement = c.prepare(
            R"(SELECT COALESCE(MAX("seq"), 0) FROM "messages" WHERE "conversation_id" = ?)");
        bindText(*statement, 1, conversationId);
        statement->executeStep();
        return statement->getColumn(0).getInt64();
    });
}

QCoro::Task<void> ChatDao::deleteMessage(QString clientMsgId)
{
    return _db.run([=](DbConnection &c) {
        auto statement = c.prepare(R"(DELETE FROM "messages" WHERE "client_msg_id" = ?)");
        bindText(*statement, 1, clientMsgId);
        statement->exec();
    });
}

QCoro::Task<void> ChatDao::deleteMessages(QString conversationId)
{
    return _db.run([=](DbConnection &c) {
        auto statement = c.prepare(R"(DELETE FROM "messages" WHERE "conversation_id" = ?)");
        bindText(*statement, 1, conversationId);
        statement->exec();
    });
}

QueryStream<QList<Conversation>> ChatDao::watchConversations()
{
    return _db.watch<QList<Conversation>>(tables(Table::Conversations), [](DbConnection &c) {
        auto statement =
            c.prepare(kSelectConversations + R"( ORDER BY COALESCE("last_at", "last_seq") DESC,)"
                                             R"( "last_seq" DESC)");
        return readConversations(statement);
    });
}

QueryStream<QList<Message>> ChatDao::watchMessages(QString conversationId)
{
    return _db.watch<QList<Message>>(tables(Table::Messages), [=](DbConnection &c) {
        auto statement = c.prepare(kSelectMessages + R"( WHERE "conversation_id" = ?)" +
                                   kNewestFirst + " LIMIT " + std::to_string(kTimelineLimit));
        bindText(*statement, 1, conversationId);
        QList<Message> rows = readMessages(statement);
        std::reverse(rows.begin(), rows.end());
        return rows;
    });
}

QCoro::Task<QList<Message>> ChatDao::searchMessages(QString conversationId, QString text)
{
    return _db.run([=](DbConnection &c) {
        // The text is a bound value: it can only change what LIKE matches.
        auto statement =
            c.prepare(kSelectMessages + R"( WHERE "conversation_id" = ? AND "content" LIKE ?)" +
                      kNewestFirst + " LIMIT " + std::to_string(kSearchLimit));
        bindText(*statement, 1, conversationId);
        bindText(*statement, 2, QLatin1Char('%') + text + QLatin1Char('%'));
        return readMessages(statement);
    });
}

QCoro::Task<QList<Message>> ChatDao::searchAllMessages(QString text)
{
    return _db.run([=](DbConnection &c) {
        auto statement =
            c.prepare(kSelectMessages + R"( WHERE "type" IN (1, 3, 4, 5) AND "content" LIKE ?)" +
                      kNewestFirst + " LIMIT " + std::to_string(kSearchAllLimit));
        bindText(*statement, 1, QLatin1Char('%') + text + QLatin1Char('%'));
        return readMessages(statement);
    });
}

} // namespace wexa::db
