#pragma once

#include "app_database.h"
#include "tables.h"
#include "watch.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace wexa::db
{

// How a message with a server seq reached the client.
enum class Arrival {
    Remote, // received: stored unless already there
    Echo,   // the signed-in user's own message seen again: confirms the pending row, if any
    Ack,    // the acknowledgement of an own send: marks the row sent whatever its status
};

// One message of a conversation to store, with its conversation-list preview.
struct ArrivedMessage {
    MessagesCompanion row; // client message id, conversation, sender, seq, server time, ...
    QString preview;
    Arrival arrival = Arrival::Remote;
};

// A conversation as the server's list describes it.
struct ServerConversation {
    QString id;
    QString type;
    QString name;
    qint64 lastSeq = 0;
    std::optional<qint64> lastAt;
    qint64 readSeq = 0;
    // The last message's preview and sender, when the list carries a last message.
    std::optional<QString> lastText;
    std::optional<QString> lastSenderId;
    // The other member of a direct conversation.
    bool hasPeer = false;
    QString peerUserId;
    qint64 peerWexaNo = 0;
    QString peerAccount;
};

// The conversation list as watchConversationChanges delivers it.
struct ConversationListChange {
    // Every conversation, in watchConversations' order.
    QList<Conversation> rows;
    // Since the previous delivery: each changed, new or removed conversation (none) by id.
    // Absent: anything may have changed (the first delivery, or too much at once).
    std::optional<QHash<QString, std::optional<Conversation>>> changed;
};

// Coalesced deliveries keep the changes of both.
void foldUndelivered(ConversationListChange &newer, ConversationListChange &&older);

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
    // Several pairs in one transaction.
    QCoro::Task<void> setMetaValues(QList<std::pair<QString, QString>> values);
    // Makes the store the given user's: when "auth.user_id" names another user, every
    // conversation, message, sync mark and preference of that user goes first (one
    // transaction, which also records userId). True when something was cleared.
    QCoro::Task<bool> claimForUser(QString userId);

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
    // The same for several conversations in one transaction, skipping those that hold pending
    // or failed messages; returns the ids deleted.
    QCoro::Task<QStringList> deleteConversationsUnlessUnsent(QStringList ids);
    // Merges the server's description in one transaction: the last seq and the read mark only
    // rise; the last time, preview and sender are the server's only when its last seq is at
    // least the stored one. Returns the conversation's sync mark.
    QCoro::Task<qint64> mergeConversation(ServerConversation row);
    // The same for a whole list in one transaction (one watch delivery); returns the sync
    // marks in the list's order.
    QCoro::Task<QList<qint64>> mergeConversations(QList<ServerConversation> rows);
    // Raises the read mark; never lowers it.
    QCoro::Task<void> raiseReadSeq(QString conversationId, qint64 readSeq);
    // Deletes every message of the conversation and moves its sync mark up to the last known
    // seq, so that a later sync does not bring the history back (one transaction); the
    // conversation's preview becomes empty at time now.
    QCoro::Task<void> clearHistory(QString conversationId, qint64 now);

    // Messages.
    QCoro::Task<void> insertPending(MessagesCompanion row);
    // insertPending and touchConversation (the row's conversation, created time and sender)
    // in one transaction: a message that cannot be stored leaves nothing behind.
    QCoro::Task<void> queuePending(MessagesCompanion row, QString preview);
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
    // The conversations holding pending messages, in one read.
    QCoro::Task<QStringList> conversationsWithPending();
    // Pending messages of the conversation, oldest created first (in insertion order when
    // created at the same millisecond).
    QCoro::Task<QList<Message>> pendingOf(QString conversationId);
    // Highest stored seq of the conversation, 0 when none.
    QCoro::Task<qint64> maxSeq(QString conversationId);

    // Sync marks: the seq up to which a conversation's history is complete locally (every seq
    // up to it was stored, or cleared on purpose); 0 when unknown. The catch-up starts there.
    QCoro::Task<qint64> syncMark(QString conversationId);
    // Stores messages of one conversation in one transaction and returns the sync mark after
    // it. Each message is stored as its arrival says; the conversation's last fields follow
    // the highest seq when it is at least the stored last seq. The mark moves over stored
    // seqs that follow it without a hole; pageAfter names the seq a sync page was asked after,
    // and a page asked after at most the mark completes everything up to its last seq.
    QCoro::Task<qint64> applyArrivals(QString conversationId, QList<ArrivedMessage> messages,
                                      std::optional<qint64> pageAfter = std::nullopt);
    QCoro::Task<void> deleteMessage(QString clientMsgId);
    QCoro::Task<void> deleteMessages(QString conversationId);

    // Watchable queries.
    // Every conversation, newest first by COALESCE(last_at, last_seq), then last_seq.
    QueryStream<QList<Conversation>> watchConversations();
    // The same list with what changed since the previous delivery; a change to a few rows reads
    // only those rows again, so its cost does not grow with the number of conversations.
    QueryStream<ConversationListChange> watchConversationChanges();
    // The newest 200 messages of the conversation, delivered oldest first.
    QueryStream<QList<Message>> watchMessages(QString conversationId);
    // The same with another count (a screen that has paged back into older history).
    QueryStream<QList<Message>> watchMessages(QString conversationId, int limit);

    // Search: the text with "%" on both sides, matched with LIKE against the content JSON
    // (ASCII case-insensitive; "%" and "_" in the text act as wildcards). Newest first (then
    // the higher seq, then the later stored). Answered from the search index where it can,
    // always as the scan would (message_search.h).
    // Up to 100 messages of one conversation.
    QCoro::Task<QList<Message>> searchMessages(QString conversationId, QString text);
    // Up to 50 text, voice, file and system messages of any conversation.
    QCoro::Task<QList<Message>> searchAllMessages(QString text);
    // True once the search index covers every stored message (it is built in the background).
    QCoro::Task<bool> messageSearchIndexed();

private:
    AppDatabase &_db;
};

} // namespace wexa::db
