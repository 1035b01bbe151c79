#pragma once

#include "app_database.h"
#include "tables.h"
#include "watch.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace wexa::db
{

// Every read and write of the local database. Each operation is one statement or one
// transaction, runs on the database worker and completes once committed; SQLite's errors
// (SQLite::Exception) reach the caller unchanged. Times are milliseconds since the epoch.
//
// In a coroutine, build a partial row in a named variable before co_await-ing the call:
// GCC 12 destroys aggregate temporaries inside a co_await expression at the wrong time.
class ChatDao
{
public:
    // The meta key whose value is kept protected for the current user.
    static constexpr const char *kRefreshTokenKey = "auth.refresh";

    explicit ChatDao(AppDatabase &db) : _db(db) {}

    // Meta. "auth.refresh" is stored protected and read back in the clear; a stored value
    // that cannot be unprotected reads as none. The empty value is stored as it is.
    QCoro::Task<std::optional<QString>> metaValue(QString key);
    QCoro::Task<void> setMetaValue(QString key, QString value);

    // Conversations.
    QCoro::Task<void> upsertConversation(ConversationsCompanion row);
    QCoro::Task<std::optional<Conversation>> conversationById(QString id);
    QCoro::Task<QList<Conversation>> allConversations();
    QCoro::Task<void> bumpConversation(QString conversationId, qint64 lastAt, QString lastText,
                                       QString lastSenderId, qint64 lastSeq);
    QCoro::Task<void> touchConversation(QString conversationId, qint64 lastAt, QString lastText,
                                        QString lastSenderId);
    QCoro::Task<void> setReadSeq(QString conversationId, qint64 readSeq);
    // Deletes the conversation's messages, then its row, in one transaction.
    QCoro::Task<void> deleteConversation(QString id);

    // Messages.
    QCoro::Task<void> insertPending(MessagesCompanion row);
    QCoro::Task<void> markAcked(QString clientMsgId, QString msgId, qint64 seq, qint64 serverTs);
    // True when a pending row was confirmed.
    QCoro::Task<bool> ackIfPending(QString clientMsgId, QString msgId, qint64 seq, qint64 serverTs);
    QCoro::Task<void> markFailed(QString clientMsgId);
    QCoro::Task<void> markRecalled(QString conversationId, QString msgId);
    // Ignored when the client message id, or the conversation and seq, already exist.
    QCoro::Task<void> insertRemote(MessagesCompanion row);
    // insertRemote and the conversation's newest-message columns, in one transaction; the
    // conversation is updated even when the message was a duplicate.
    QCoro::Task<void> applyRemoteMessage(MessagesCompanion row, QString preview, qint64 seq,
                                         qint64 serverTs);
    // Pending messages of the conversation, oldest created first.
    QCoro::Task<QList<Message>> pendingOf(QString conversationId);
    // Highest stored seq of the conversation, 0 when none.
    QCoro::Task<qint64> maxSeq(QString conversationId);
    QCoro::Task<void> deleteMessage(QString clientMsgId);
    QCoro::Task<void> deleteMessages(QString conversationId);

    // Watchable queries.
    // Every conversation, newest first by COALESCE(last_at, last_seq), then last_seq.
    QueryStream<QList<Conversation>> watchConversations();
    // The newest 200 messages of the conversation, delivered oldest first.
    QueryStream<QList<Message>> watchMessages(QString conversationId);

    // Search: the text with "%" on both sides, matched with LIKE against the content JSON
    // (ASCII case-insensitive; "%" and "_" in the text act as wildcards). Newest first.
    // Up to 100 messages of one conversation.
    QCoro::Task<QList<Message>> searchMessages(QString conversationId, QString text);
    // Up to 50 text, voice, file and system messages of any conversation.
    QCoro::Task<QList<Message>> searchAllMessages(QString text);

private:
    AppDatabase &_db;
};

} // namespace wexa::db
