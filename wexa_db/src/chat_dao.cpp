/*
 * Reads and writes conversations, messages, key/value settings and per-conversation sync marks in
 * SQLite. Methods returning a task hand a single lambda to AppDatabase::run, so its statements
 * commit or fail together; arguments are captured by value because the job runs later on the
 * worker thread. The free helpers taking a DbConnection work inside a job already under way, which
 * lets several steps share one transaction. Merging the server's list returns the sync marks,
 * applyArrivals stores messages and moves a mark forward, and clearHistory raises it so that
 * removed messages stay out. The watch methods give streams that query again when their table
 * changes.
 */
#include "chat_dao.h"

#include "data_protection.h"
#include "message_search.h"
#include "row_codec.h"

#include <QHash>
#include <QSet>
#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <algorithm>

namespace wexa::db
{

namespace
{

// Prefixes without a WHERE or ORDER BY: callers append their own clause, which therefore has to
// begin with a space.
const std::string kSelectConversations =
    std::string("SELECT ") + kConversationColumns + R"( FROM "conversations")";
const std::string kSelectMessages =
    std::string("SELECT ") + kMessageColumns + R"( FROM "messages")";
// Newest first; a message without a server time (pending) sorts by its creation time.
constexpr const char *kNewestFirst =
    R"( ORDER BY COALESCE("server_ts", "created_at") DESC, "seq" DESC)";

// The number of messages watchMessages shows when its caller names no limit.
constexpr int kTimelineLimit = 200;
constexpr int kSearchLimit = 100;
constexpr int kSearchAllLimit = 50;

// Steps the query to its end, so it must be freshly bound and not yet stepped; no rows give an
// empty list.
QList<Conversation> readConversations(DbConnection::Query &query)
{
    QList<Conversation> rows;
    while (query->step())
        rows.push_back(readConversation(*query));
    return rows;
}

QList<Message> readMessages(DbConnection::Query &query)
{
    QList<Message> rows;
    while (query->step())
        rows.push_back(readMessage(*query));
    return rows;
}

// A row that conflicts with a stored one is dropped without an error. A message delivered twice
// therefore leaves the first copy, with its status and state, as it was.
void insertRemoteOn(DbConnection &c, const MessagesCompanion &row)
{
    insert(c, presentColumns(row), OnConflict::Ignore);
}

// The protected bytes are not text, so they are written as Base64 to fit the text column.
QString protectValue(const QString &clear)
{
    return QString::fromLatin1(platform::protectData(clear.toUtf8()).toBase64());
}

// The reverse of protectValue. Returns nullopt both when the stored text is not valid Base64 and
// when the platform cannot recover the bytes, so a caller never receives half-decoded text.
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

// writeMeta and metaValue both ask this question; they must agree, or a value would be stored in
// one form and read in the other.
bool isProtectedKey(const QString &key)
{
    return key == QLatin1String(ChatDao::kRefreshTokenKey);
}

void writeMeta(DbConnection &c, const QString &key, const QString &value)
{
    // An empty value is stored as it is, even under the protected key. metaValue makes the same
    // exception, so clearing the value reads back as an empty string and not as a failed decode.
    const QString stored = isProtectedKey(key) && !value.isEmpty() ? protectValue(value) : value;
    auto statement = c.prepare(R"(INSERT INTO "meta" ("key", "value") VALUES (?, ?) )"
                               R"(ON CONFLICT ("key") DO UPDATE SET "value" = excluded."value")");
    bindText(*statement, 1, key);
    bindText(*statement, 2, stored);
    statement->exec();
}

// A conversation without a mark reads as 0, the same as one of which nothing has been synced.
qint64 readMark(DbConnection &c, const QString &conversationId)
{
    auto query = c.query(R"(SELECT "complete_seq" FROM "sync_marks" WHERE "conversation_id" = ?)");
    query->bind(1, conversationId);
    return query->step() ? query->int64(0) : 0;
}

// Inserts the mark or raises it; MAX keeps it from going back. With 12 stored, writing 9 leaves 12
// and writing 15 gives 15.
void writeMark(DbConnection &c, const QString &conversationId, qint64 mark)
{
    auto statement =
        c.prepare(R"(INSERT INTO "sync_marks" ("conversation_id", "complete_seq") VALUES (?, ?) )"
                  R"(ON CONFLICT ("conversation_id") DO UPDATE SET "complete_seq" = )"
                  R"(MAX("complete_seq", excluded."complete_seq"))");
    bindText(*statement, 1, conversationId);
    statement->bind(2, static_cast<int64_t>(mark));
    statement->exec();
}

// The mark moved over the stored seqs that follow it without a hole.
qint64 advanceMark(DbConnection &c, const QString &conversationId, qint64 mark)
{
    // The rows come in ascending order and the loop stops at the first gap, so only the unbroken
    // run and one row more are stepped through. With mark 5 and stored seqs 6, 7 and 9, the result
    // is 7. Messages without a seq fail the comparison and are left out.
    auto query = c.query(R"(SELECT "seq" FROM "messages" WHERE "conversation_id" = ? )"
                         R"(AND "seq" > ? ORDER BY "seq")");
    query->bind(1, conversationId);
    query->bind(2, mark);
    while (query->step() && query->int64(0) == mark + 1)
        ++mark;
    return mark;
}

// Removes the messages and the sync mark along with the conversation. If the mark stayed,
// applyArrivals would refuse old messages of a conversation that was later created again under the
// same id. Callers run this within one job, so the three deletes take effect together.
void deleteConversationOn(DbConnection &c, const QString &id)
{
    for (const char *sql : {R"(DELETE FROM "messages" WHERE "conversation_id" = ?)",
                            R"(DELETE FROM "sync_marks" WHERE "conversation_id" = ?)",
                            R"(DELETE FROM "conversations" WHERE "id" = ?)"}) {
        auto statement = c.prepare(sql);
        bindText(*statement, 1, id);
        statement->exec();
    }
}

// The stored row after merging the server's description into it (stored may be none).
ConversationsCompanion mergedRow(const Conversation *stored, const ServerConversation &server)
{
    // Fields that are not assigned stay absent, and presentColumns passes on only those present.
    // That is how a stored column is left alone.
    ConversationsCompanion row;
    row.id = server.id;
    row.type = server.type;
    row.name = server.name;
    // Neither position moves back. With stored lastSeq 40 and a description at 38, the row keeps
    // 40 and the preview block below is skipped; at 40 or above the server's preview is taken.
    row.lastSeq = std::max(stored ? stored->lastSeq : 0, server.lastSeq);
    row.readSeq = std::max(stored ? stored->readSeq : 0, server.readSeq);
    // An older description (a list fetched before the newest push) keeps the stored
    // preview.
    if (!stored || server.lastSeq >= stored->lastSeq) {
        // Preview parts the server left out fall back to the stored ones, and for a new
        // conversation to no time and empty text.
        row.lastAt = server.lastAt ? server.lastAt : (stored ? stored->lastAt : std::nullopt);
        row.lastText = server.lastText.value_or(stored ? stored->lastText : QString());
        row.lastSenderId = server.lastSenderId.value_or(stored ? stored->lastSenderId : QString());
    }
    // Without peer details in the description, the stored peer columns are not touched.
    if (server.hasPeer) {
        row.peerUserId = std::optional<QString>(server.peerUserId);
        row.peerWexaNo = std::optional<qint64>(server.peerWexaNo);
        row.peerAccount = std::optional<QString>(server.peerAccount);
    }
    return row;
}

// True when writing row would change the stored one.
bool changesStored(const Conversation &stored, const ConversationsCompanion &row)
{
    // An absent field counts as equal, since it would not be written. Each field that mergedRow
    // can set, other than the id, has to be compared below; one left out would let a change to
    // that field alone go unwritten.
    const auto differs = [](const auto &value, const auto &current) {
        return value.present() && !(value.value() == current);
    };
    return differs(row.type, stored.type) || differs(row.name, stored.name) ||
           differs(row.lastSeq, stored.lastSeq) || differs(row.readSeq, stored.readSeq) ||
           differs(row.lastAt, stored.lastAt) || differs(row.lastText, stored.lastText) ||
           differs(row.lastSenderId, stored.lastSenderId) ||
           differs(row.peerUserId, stored.peerUserId) ||
           differs(row.peerWexaNo, stored.peerWexaNo) ||
           differs(row.peerAccount, stored.peerAccount);
}

// Writes the merged row unless it equals the stored one: a list that brings nothing new
// writes nothing (and wakes no watch).
void writeMerged(DbConnection &c, const Conversation *stored, const ServerConversation &server)
{
    const ConversationsCompanion row = mergedRow(stored, server);
    if (!stored || changesStored(*stored, row))
        upsert(c, presentColumns(row));
}

// Reads the stored row, merges the server's description into it and returns the conversation's
// sync mark, 0 if it has none. The merge itself does not change the mark.
qint64 mergeConversationOn(DbConnection &c, const ServerConversation &server)
{
    std::optional<Conversation> stored;
    {
        auto query = c.query(kSelectConversations + R"( WHERE "id" = ?)");
        query->bind(1, server.id);
        if (query->step())
            stored = readConversation(*query);
    }
    writeMerged(c, stored ? &*stored : nullptr, server);
    return readMark(c, server.id);
}

// The whole list against one read of the stored rows and marks, instead of two lookups per
// conversation.
QList<qint64> mergeListOn(DbConnection &c, const QList<ServerConversation> &rows)
{
    // A snapshot from before the first write. It is right for the first entry of each id only,
    // because the writes below do not update it.
    QHash<QString, Conversation> stored;
    stored.reserve(rows.size());
    {
        auto query = c.query(kSelectConversations);
        while (query->step()) {
            Conversation row = readConversation(*query);
            QString id = row.id;
            stored.insert(std::move(id), std::move(row));
        }
    }
    QHash<QString, qint64> marks;
    marks.reserve(rows.size());
    {
        auto query = c.query(R"(SELECT "conversation_id", "complete_seq" FROM "sync_marks")");
        while (query->step())
            marks.insert(query->text(0), query->int64(1));
    }
    // One mark for each entry of rows, in the same order, so that callers can match them by
    // position. Repeated ids get an entry each.
    QList<qint64> result;
    result.reserve(rows.size());
    QSet<QString> merged;
    merged.reserve(rows.size());
    for (const ServerConversation &server : rows) {
        // An id listed twice merges into what its first entry wrote.
        if (merged.contains(server.id)) {
            // The row is read again because the snapshot is out of date by now. With stored
            // lastSeq 10 and entries at 15 and then 12, the snapshot would give max(10, 12) = 12
            // and undo the 15; the fresh row gives 15.
            result.append(mergeConversationOn(c, server));
            continue;
        }
        merged.insert(server.id);
        const auto it = stored.constFind(server.id);
        writeMerged(c, it == stored.constEnd() ? nullptr : &*it, server);
        // The marks read at the start still hold, as merging conversations writes none.
        result.append(marks.value(server.id, 0));
    }
    return result;
}

// A pending or failed message exists only on this device until it is sent, so a single one keeps
// the whole conversation. Check and delete belong in the same job: a message queued between them
// would be lost. An id that is not stored also returns true.
bool deleteUnlessUnsentOn(DbConnection &c, const QString &id)
{
    {
        auto query = c.query(R"(SELECT 1 FROM "messages" WHERE "conversation_id" = ? )"
                             R"(AND "status" IN ('pending', 'failed') LIMIT 1)");
        query->bind(1, id);
        if (query->step())
            return false;
    }
    deleteConversationOn(c, id);
    return true;
}

} // namespace

// Returns nullopt when the key is missing and also when a protected value cannot be recovered; the
// caller cannot tell these apart. An existing empty value comes back as an empty string.
QCoro::Task<std::optional<QString>> ChatDao::metaValue(QString key)
{
    return _db.run([key = std::move(key)](DbConnection &c) -> std::optional<QString> {
        auto query = c.query(R"(SELECT "value" FROM "meta" WHERE "key" = ?)");
        query->bind(1, key);
        if (!query->step())
            return std::nullopt;
        QString value = query->text(0);
        if (isProtectedKey(key) && !value.isEmpty())
            return unprotectValue(value);
        return value;
    });
}

QCoro::Task<void> ChatDao::setMetaValue(QString key, QString value)
{
    return _db.run([key = std::move(key), value = std::move(value)](DbConnection &c) {
        writeMeta(c, key, value);
    });
}

// All pairs are written in one job, so a failure on one leaves none of them stored. If a key
// occurs twice, the later pair wins.
QCoro::Task<void> ChatDao::setMetaValues(QList<std::pair<QString, QString>> values)
{
    return _db.run([values = std::move(values)](DbConnection &c) {
        for (const auto &[key, value] : values)
            writeMeta(c, key, value);
    });
}

// Makes userId the owner of the store and returns true if another user's data was removed for it.
// Clearing and the new owner's id are committed together, so the store never names one user while
// holding the other's chats.
QCoro::Task<bool> ChatDao::claimForUser(QString userId)
{
    return _db.run([userId = std::move(userId)](DbConnection &c) {
        bool cleared = false;
        {
            auto query = c.query(R"(SELECT "value" FROM "meta" WHERE "key" = 'auth.user_id')");
            if (query->step()) {
                const QString owner = query->text(0);
                // Only a named, different owner causes clearing. With "u1" stored, claiming for
                // "u2" clears; claiming for "u1" again, or with no owner or an empty one stored,
                // keeps the data.
                cleared = !owner.isEmpty() && owner != userId;
            }
        }
        if (cleared) {
            // "WHERE 1": SQLite empties a table without a WHERE clause in one step that tells
            // no update hook, and the watches would not hear of it.
            for (const char *sql :
                 {R"(DELETE FROM "messages" WHERE 1)", R"(DELETE FROM "conversations" WHERE 1)",
                  R"(DELETE FROM "sync_marks")",
                  R"(DELETE FROM "meta" WHERE "key" IN )"
                  R"(('prefs.pinned', 'prefs.muted'))"})
                c.prepare(sql)->exec();
        }
        writeMeta(c, QStringLiteral("auth.user_id"), userId);
        return cleared;
    });
}

// Writes only the columns present in row, so a partly filled companion can be used to change a few
// fields.
QCoro::Task<void> ChatDao::upsertConversation(ConversationsCompanion row)
{
    return _db.run([row = std::move(row)](DbConnection &c) { upsert(c, presentColumns(row)); });
}

QCoro::Task<std::optional<Conversation>> ChatDao::conversationById(QString id)
{
    return _db.run([id = std::move(id)](DbConnection &c) -> std::optional<Conversation> {
        auto query = c.query(kSelectConversations + R"( WHERE "id" = ?)");
        query->bind(1, id);
        if (!query->step())
            return std::nullopt;
        return readConversation(*query);
    });
}

QCoro::Task<QList<Conversation>> ChatDao::allConversations()
{
    return _db.run([](DbConnection &c) {
        auto query = c.query(kSelectConversations);
        return readConversations(query);
    });
}

// Sets the position and preview exactly as given, with no comparison to what is stored. An unknown
// id matches no row, and no conversation is created.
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

// Changes the preview but not last_seq, which suits a change that has no server position yet, such
// as a local message.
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

// Stores the value even when it is lower than the current one. Use raiseReadSeq where reports can
// arrive out of order.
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
    return _db.run([id = std::move(id)](DbConnection &c) { deleteConversationOn(c, id); });
}

// Returns the ids that were removed; those missing from the result still hold pending or failed
// messages. One job covers the list, so an error part way restores the conversations already
// deleted.
QCoro::Task<QStringList> ChatDao::deleteConversationsUnlessUnsent(QStringList ids)
{
    return _db.run([ids = std::move(ids)](DbConnection &c) {
        QStringList deleted;
        for (const QString &id : ids) {
            if (deleteUnlessUnsentOn(c, id))
                deleted.append(id);
        }
        return deleted;
    });
}

QCoro::Task<qint64> ChatDao::mergeConversation(ServerConversation server)
{
    return _db.run(
        [server = std::move(server)](DbConnection &c) { return mergeConversationOn(c, server); });
}

// The marks come back in the order of the given list, one per entry, each telling how far that
// conversation's messages are already complete.
QCoro::Task<QList<qint64>> ChatDao::mergeConversations(QList<ServerConversation> rows)
{
    return _db.run([rows = std::move(rows)](DbConnection &c) { return mergeListOn(c, rows); });
}

// The condition sits in the UPDATE itself, so no separate read is needed. With 20 stored, 18 or 20
// changes no row and wakes no watch, while 25 is written.
QCoro::Task<void> ChatDao::raiseReadSeq(QString conversationId, qint64 readSeq)
{
    return _db.run([=](DbConnection &c) {
        auto statement = c.prepare(R"(UPDATE "conversations" SET "read_seq" = ? )"
                                   R"(WHERE "id" = ? AND "read_seq" < ?)");
        statement->bind(1, static_cast<int64_t>(readSeq));
        bindText(*statement, 2, conversationId);
        statement->bind(3, static_cast<int64_t>(readSeq));
        statement->exec();
    });
}

// Removes a conversation's messages but keeps the conversation, with an empty preview dated now.
// The sync mark is raised first, and applyArrivals then refuses remote messages up to it.
QCoro::Task<void> ChatDao::clearHistory(QString conversationId, qint64 now)
{
    return _db.run([=](DbConnection &c) {
        // Takes the highest seq known from three places: the mark, the stored messages and the
        // conversation's last_seq. With mark 10, messages up to 14 and last_seq 15, the new mark
        // is 15, and a late push of 13 stays out. This has to happen before the delete, after
        // which the messages' own maximum is gone.
        qint64 known = readMark(c, conversationId);
        {
            // The inner COALESCEs matter: SQLite's MAX with several arguments returns NULL if one
            // of them is NULL, as for a conversation without messages. ?1 is used twice and bound
            // once.
            auto query = c.query(R"(SELECT MAX(COALESCE((SELECT MAX("seq") FROM "messages" )"
                                 R"(WHERE "conversation_id" = ?1), 0), COALESCE((SELECT )"
                                 R"("last_seq" FROM "conversations" WHERE "id" = ?1), 0)))");
            query->bind(1, conversationId);
            if (query->step())
                known = std::max(known, query->int64(0));
        }
        writeMark(c, conversationId, known);
        auto remove = c.prepare(R"(DELETE FROM "messages" WHERE "conversation_id" = ?)");
        bindText(*remove, 1, conversationId);
        remove->exec();
        auto touch = c.prepare(R"(UPDATE "conversations" SET "last_at" = ?, )"
                               R"("last_text" = '', "last_sender_id" = '' WHERE "id" = ?)");
        touch->bind(1, static_cast<int64_t>(now));
        bindText(*touch, 2, conversationId);
        touch->exec();
    });
}

QCoro::Task<void> ChatDao::insertPending(MessagesCompanion row)
{
    return _db.run([row = std::move(row)](DbConnection &c) { upsert(c, presentColumns(row)); });
}

// Stores the outgoing message and shows it as the conversation's preview in one transaction, so
// the list and the timeline agree. The row must carry its creation time, sender and conversation
// id, as they are read below without a presence check. last_seq stays, since the server has not
// numbered the message yet.
QCoro::Task<void> ChatDao::queuePending(MessagesCompanion row, QString preview)
{
    return _db.run([row = std::move(row), preview = std::move(preview)](DbConnection &c) {
        upsert(c, presentColumns(row));
        auto statement = c.prepare(R"(UPDATE "conversations" SET "last_at" = ?, )"
                                   R"("last_text" = ?, "last_sender_id" = ? WHERE "id" = ?)");
        statement->bind(1, static_cast<int64_t>(row.createdAt.value()));
        bindText(*statement, 2, preview);
        bindText(*statement, 3, row.senderId.value());
        bindText(*statement, 4, row.conversationId.value());
        statement->exec();
    });
}

namespace
{
// Ends inside the WHERE clause so that callers can append a further condition on the status. The
// order of the placeholders is the order in which ack binds them.
constexpr const char *kAckSql = R"(UPDATE "messages" SET "msg_id" = ?, "seq" = ?, )"
                                R"("server_ts" = ?, "status" = 'sent' WHERE "client_msg_id" = ?)";

// Returns the number of rows changed: 0 means that no message with this client id met the
// condition in sql.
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

// Applies to the message whatever its status, so an acknowledgement that comes after markFailed
// still turns it into a sent one.
QCoro::Task<void> ChatDao::markAcked(QString clientMsgId, QString msgId, qint64 seq,
                                     qint64 serverTs)
{
    return _db.run([=](DbConnection &c) { ack(c, kAckSql, clientMsgId, msgId, seq, serverTs); });
}

// Returns true only if this call moved the message from pending to sent. A second acknowledgement,
// or one for a failed or unknown message, returns false and changes nothing.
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

// The row stays in place with its state set to 1, so it keeps its position in the timeline.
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

// Stores one message and makes it the conversation's preview in the same job. The conversation's
// last_seq is set to seq without comparing; applyArrivals is the variant that compares.
QCoro::Task<void> ChatDao::applyRemoteMessage(MessagesCompanion row, QString preview, qint64 seq,
                                              qint64 serverTs)
{
    return _db.run([row = std::move(row), preview = std::move(preview), seq,
                    serverTs](DbConnection &c) {
        insertRemoteOn(c, row);
        // Without a conversation id there is no preview to update; the insert above still stands.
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

// Oldest first, which gives the order for sending again. rowid settles messages created at the
// same time.
QCoro::Task<QList<Message>> ChatDao::pendingOf(QString conversationId)
{
    return _db.run([=](DbConnection &c) {
        auto query =
            c.query(kSelectMessages + R"( WHERE "conversation_id" = ? AND "status" = 'pending')"
                                      R"( ORDER BY "created_at" ASC, rowid ASC)");
        query->bind(1, conversationId);
        return readMessages(query);
    });
}

QCoro::Task<QStringList> ChatDao::conversationsWithPending()
{
    return _db.run([](DbConnection &c) {
        auto query = c.query(
            R"(SELECT DISTINCT "conversation_id" FROM "messages" WHERE "status" = 'pending')");
        QStringList ids;
        while (query->step())
            ids.append(query->text(0));
        return ids;
    });
}

QCoro::Task<qint64> ChatDao::maxSeq(QString conversationId)
{
    // An aggregate without GROUP BY always yields one row, so the result of step needs no check;
    // COALESCE turns the NULL of an empty conversation into 0.
    return _db.run([=](DbConnection &c) -> qint64 {
        auto query = c.query(
            R"(SELECT COALESCE(MAX("seq"), 0) FROM "messages" WHERE "conversation_id" = ?)");
        query->bind(1, conversationId);
        query->step();
        return query->int64(0);
    });
}

QCoro::Task<qint64> ChatDao::syncMark(QString conversationId)
{
    return _db.run([=](DbConnection &c) { return readMark(c, conversationId); });
}

// Stores a batch of messages for one conversation, updates its preview from the newest and returns
// the new sync mark. Set pageAfter when the batch is a page of history that follows that seq;
// leave it empty for pushes and acknowledgements, which prove nothing about the messages before
// them.
QCoro::Task<qint64> ChatDao::applyArrivals(QString conversationId, QList<ArrivedMessage> messages,
                                           std::optional<qint64> pageAfter)
{
    return _db.run([conversationId = std::move(conversationId), messages = std::move(messages),
                    pageAfter](DbConnection &c) {
        // Every seq up to the mark is stored unless the user removed it (cleared history):
        // a late push or a sync that was in flight must not bring such a message back.
        const qint64 complete = readMark(c, conversationId);
        const ArrivedMessage *newest = nullptr;
        for (const ArrivedMessage &message : messages) {
            const MessagesCompanion &row = message.row;
            // Without a server seq or a client id a message cannot be placed or matched, so it is
            // not stored.
            if (!row.seq.present() || !row.seq.value() || !row.clientMsgId.present())
                continue;
            const qint64 seq = *row.seq.value();
            const QString msgId =
                row.msgId.present() ? row.msgId.value().value_or(QString()) : QString();
            const qint64 serverTs = row.serverTs.present() ? row.serverTs.value().value_or(0) : 0;
            try {
                // There are three ways in. Ack updates the message by client id, whatever its
                // status. Remote goes straight to the insert. Other arrivals first try to confirm
                // a pending message of the same client id, and are inserted only if none matched;
                // this keeps a message sent from here from appearing twice.
                if (message.arrival == Arrival::Ack) {
                    ack(c, kAckSql, row.clientMsgId.value(), msgId, seq, serverTs);
                } else if (message.arrival == Arrival::Remote ||
                           ack(c, std::string(kAckSql) + R"( AND "status" = 'pending')",
                               row.clientMsgId.value(), msgId, seq, serverTs) == 0) {
                    // This also bypasses the choice of newest below, so a message the user cleared
                    // does not come back as the preview.
                    if (seq <= complete)
                        continue;
                    insertRemoteOn(c, row);
                }
            } catch (const SQLite::Exception &e) {
                // A row that contradicts a stored one stays out; the rest of the batch goes on.
                if (e.getErrorCode() != SQLITE_CONSTRAINT)
                    throw;
                continue;
            }
            // The batch need not be sorted: the highest seq wins, and on a tie the later entry.
            if (!newest || seq >= *newest->row.seq.value())
                newest = &message;
        }
        if (newest) {
            const MessagesCompanion &row = newest->row;
            // The last_seq condition keeps an older batch from replacing a newer preview. With
            // last_seq 30, a batch ending at 28 changes nothing, while one ending at 30 may
            // refresh the text.
            auto statement = c.prepare(
                R"(UPDATE "conversations" SET "last_seq" = ?1, "last_at" = ?2, "last_text" = ?3, )"
                R"("last_sender_id" = ?4 WHERE "id" = ?5 AND "last_seq" <= ?1)");
            statement->bind(1, static_cast<int64_t>(*row.seq.value()));
            statement->bind(2, static_cast<int64_t>(
                                   row.serverTs.present() ? row.serverTs.value().value_or(0) : 0));
            bindText(*statement, 3, newest->preview);
            bindText(*statement, 4, row.senderId.present() ? row.senderId.value() : QString());
            bindText(*statement, 5, conversationId);
            statement->exec();
        }
        const qint64 before = readMark(c, conversationId);
        qint64 mark = before;
        // A page may move the mark only if it joins on to it. With mark 20 and a page after 20
        // holding 21, 22 and 25, the mark becomes 25, as the page covers the numbers between. With
        // mark 18 the same page leaves 19 and 20 unknown, so the mark stays at 18 here.
        if (pageAfter && before >= *pageAfter) {
            for (const ArrivedMessage &message : messages) {
                if (message.row.seq.present() && message.row.seq.value())
                    mark = std::max(mark, *message.row.seq.value());
            }
        }
        // Messages stored earlier, beyond a gap that is now closed, count as well. With the mark
        // at 25 and 26 and 27 already stored by pushes, it moves on to 27.
        mark = advanceMark(c, conversationId, mark);
        if (mark != before)
            writeMark(c, conversationId, mark);
        return mark;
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

// Leaves the sync mark and the preview as they are; clearHistory is the method that adjusts both.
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
        // A conversation without a last_at is ordered by its last_seq instead. listedBefore
        // repeats this rule in C++, so the two have to change together.
        auto query =
            c.query(kSelectConversations + R"( ORDER BY COALESCE("last_at", "last_seq") DESC,)"
                                           R"( "last_seq" DESC)");
        return readConversations(query);
    });
}

// Merges a change that was not delivered into the one after it. An empty changed means that the
// whole list was read anew, and that holds for the sum if either side has it. Otherwise the newer
// entry wins for each id: older {a, b} and newer {b, c} give a from the older and b and c from the
// newer.
void foldUndelivered(ConversationListChange &newer, ConversationListChange &&older)
{
    if (!newer.changed)
        return;
    if (!older.changed) {
        newer.changed.reset();
        return;
    }
    for (auto it = older.changed->cbegin(); it != older.changed->cend(); ++it) {
        if (!newer.changed->contains(it.key()))
            newer.changed->insert(it.key(), it.value());
    }
}

namespace
{

// More changed rows than this: the whole list is read again.
constexpr size_t kPatchedRowsAtMost = 256;

// watchConversations' order: newest first by COALESCE(last_at, last_seq), then last_seq.
bool listedBefore(const Conversation &a, const Conversation &b)
{
    const qint64 at = a.lastAt.value_or(a.lastSeq);
    const qint64 bt = b.lastAt.value_or(b.lastSeq);
    return at != bt ? at > bt : a.lastSeq > b.lastSeq;
}

// What one subscription of watchConversationChanges read last.
struct ListedConversations {
    bool loaded = false;
    QList<Conversation> rows;
    QHash<qint64, QString> idByRowid;

    ConversationListChange readAll(DbConnection &c)
    {
        auto query =
            c.query(kSelectConversations + R"( ORDER BY COALESCE("last_at", "last_seq") DESC,)"
                                           R"( "last_seq" DESC)");
        rows = readConversations(query);
        idByRowid.clear();
        auto ids = c.query(R"(SELECT rowid, "id" FROM "conversations")");
        while (ids->step())
            idByRowid.insert(ids->int64(0), ids->text(1));
        loaded = true;
        // No set of changed ids: the receiver has to treat the whole list as new.
        return {rows, std::nullopt};
    }

    ConversationListChange patch(DbConnection &c, const RowChanges &changes)
    {
        // The same rowid can be reported more than once. The second pass inserts without looking
        // for an existing entry, so a repeated rowid would list its conversation twice.
        std::vector<qint64> rowids = changes.rowids;
        std::sort(rowids.begin(), rowids.end());
        rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
        QHash<QString, std::optional<Conversation>> changed;
        // First every changed rowid's old row goes, then the rows they hold now come in: a
        // conversation deleted and inserted again has a new rowid.
        for (const qint64 rowid : rowids) {
            const auto it = idByRowid.constFind(rowid);
            if (it == idByRowid.constEnd())
                continue;
            // A copy, since erasing the entry ends the life of the string that the iterator points
            // to.
            const QString id = *it;
            idByRowid.erase(it);
            // Marks the conversation as gone for now. The second pass replaces the entry if the
            // row still exists. If c1 moved from rowid 7 to 9, the first pass records it as gone
            // and the second records its new row.
            changed.insert(id, std::nullopt);
            rows.removeIf([&id](const Conversation &row) { return row.id == id; });
        }
        auto query = c.query(kSelectConversations + R"( WHERE rowid = ?)");
        for (const qint64 rowid : rowids) {
            // SQLite refuses to bind to a statement that has been stepped and not reset.
            query->reset();
            query->bind(1, rowid);
            // The row was deleted, so the empty entry from the first pass remains and tells the
            // receiver of the removal.
            if (!query->step())
                continue;
            Conversation row = readConversation(*query);
            idByRowid.insert(rowid, row.id);
            changed.insert(row.id, row);
            // The search relies on rows being sorted by listedBefore. Since the old copy was
            // removed in the first pass, a conversation with a new preview moves to its new place
            // instead of appearing twice.
            rows.insert(std::upper_bound(rows.begin(), rows.end(), row, listedBefore), row);
        }
        return {rows, std::move(changed)};
    }
};

} // namespace

QueryStream<ConversationListChange> ChatDao::watchConversationChanges()
{
    using Stream = QueryStream<ConversationListChange>;
    // The outer lambda creates the list state and the inner one keeps it alive and shares it from
    // run to run. Reusing one state for two subscriptions would mix what each has already been
    // told.
    return Stream(_db, tables(Table::Conversations), [] {
        auto listed = std::make_shared<ListedConversations>();
        return Stream::IncrementalQuery([listed](DbConnection &c, const RowChanges &changes) {
            // Patching needs a list to start from and exact rowids. The first run, a change
            // reported without rowids and a large batch therefore read everything again.
            if (!listed->loaded || changes.all || changes.rowids.size() > kPatchedRowsAtMost)
                return listed->readAll(c);
            return listed->patch(c, changes);
        });
    });
}

QueryStream<QList<Message>> ChatDao::watchMessages(QString conversationId)
{
    return watchMessages(std::move(conversationId), kTimelineLimit);
}

QueryStream<QList<Message>> ChatDao::watchMessages(QString conversationId, int limit)
{
    return _db.watch<QList<Message>>(tables(Table::Messages), [=](DbConnection &c) {
        auto query = c.query(kSelectMessages + R"( WHERE "conversation_id" = ?)" + kNewestFirst +
                             " LIMIT ?");
        query->bind(1, conversationId);
        // SQLite takes a negative LIMIT as no limit at all, so it is raised to 0, which returns no
        // rows.
        query->bind(2, qint64(std::max(limit, 0)));
        QList<Message> rows = readMessages(query);
        // The query has to run newest first for LIMIT to keep the latest messages; the timeline is
        // then turned round to oldest first. With limit 2 and messages 1, 2 and 3, it reads 3, 2
        // and returns 2, 3.
        std::reverse(rows.begin(), rows.end());
        return rows;
    });
}

QCoro::Task<QList<Message>> ChatDao::searchMessages(QString conversationId, QString text)
{
    return _db.run([search = MessageSearch{.text = std::move(text),
                                           .conversationId = std::move(conversationId),
                                           .limit = kSearchLimit}](DbConnection &c) {
        return searchStoredMessages(c, search);
    });
}

// Names no conversation, so the search spans them all; it is restricted to the listed message
// types and has a lower limit than the search within one conversation.
QCoro::Task<QList<Message>> ChatDao::searchAllMessages(QString text)
{
    return _db.run([search = MessageSearch{.text = std::move(text),
                                           .listedTypesOnly = true,
                                           .limit = kSearchAllLimit}](DbConnection &c) {
        return searchStoredMessages(c, search);
    });
}

QCoro::Task<bool> ChatDao::messageSearchIndexed()
{
    return _db.run([](DbConnection &c) { return messageSearchReady(c); });
}

} // namespace wexa::db
