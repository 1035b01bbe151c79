// ChatService: the conversation list, history synchronisation and the channel's events.
#include "chat_service.h"

#include "chat_service_log.h"
#include "format.h"
#include "notifications.h"

#include "app_database.h"
#include "chat_dao.h"

#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

namespace wexa
{

namespace
{

constexpr int kCompleteListBelow = 100; // a shorter list is the whole list
constexpr int kTypingExpiryMs = 4000;

} // namespace

QCoro::Task<void> ChatService::refreshConversations()
{
    if (_refreshingConversations)
        co_return;
    _refreshingConversations = true;
    _mergedDuringRefresh.clear();
    QPointer<ChatService> self(this);
    std::exception_ptr error;
    try {
        co_await _doRefreshConversations();
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        _refreshingConversations = false;
        _mergedDuringRefresh.clear();
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> ChatService::_doRefreshConversations()
{
    QPointer<ChatService> self(this);
    const QList<ConversationDto> list = co_await _rest->conversations(_session.accessToken);
    if (!self)
        co_return;
    QSet<QString> ids;
    for (const ConversationDto &dto : list)
        ids.insert(dto.id);
    for (const ConversationDto &dto : list) {
        co_await _upsertConversation(dto);
        if (!self)
            co_return;
    }
    if (list.size() >= kCompleteListBelow)
        co_return;
    const QList<db::Conversation> stored = co_await dao().allConversations();
    if (!self)
        co_return;
    for (const db::Conversation &row : stored) {
        if (ids.contains(row.id) || _mergedDuringRefresh.contains(row.id))
            continue;
        co_await dao().deleteConversation(row.id);
        if (!self)
            co_return;
        _uncacheConversation(row.id);
    }
}

QCoro::Task<void> ChatService::_upsertConversation(ConversationDto dto)
{
    QPointer<ChatService> self(this);
    _cacheConversation(dto);
    if (_refreshingConversations)
        _mergedDuringRefresh.insert(dto.id);
    const std::optional<db::Conversation> row = co_await dao().conversationById(dto.id);
    if (!self)
        co_return;

    const MemberDto *peer = nullptr;
    if (dto.type == u"direct") {
        for (const MemberDto &member : dto.members) {
            if (member.userId != _session.userId) {
                peer = &member;
                break;
            }
        }
    }
    if (peer && peer->readSeq > 0)
        _raisePeerRead(dto.id, peer->readSeq);

    db::ConversationsCompanion update;
    update.id = dto.id;
    update.type = dto.type;
    update.name = dto.name;
    update.lastSeq = std::max(row ? row->lastSeq : 0, dto.lastMsgSeq);
    update.lastAt = dto.lastMsgAt ? dto.lastMsgAt : (row ? row->lastAt : std::nullopt);
    update.readSeq = std::max(row ? row->readSeq : 0, dto.readSeq);
    if (dto.lastMessage) {
        update.lastText =
            previewOf(dto.lastMessage->type, dto.lastMessage->content, dto.lastMessage->state);
        update.lastSenderId = dto.lastMessage->senderId;
    } else {
        update.lastText = row ? row->lastText : QString();
        update.lastSenderId = row ? row->lastSenderId : QString();
    }
    if (peer) {
        update.peerUserId = std::optional<QString>(peer->userId);
        update.peerWexaNo = std::optional<qint64>(peer->wexaNo);
        update.peerAccount = std::optional<QString>(peer->account);
    }
    co_await dao().upsertConversation(update);
}

QCoro::Task<void> ChatService::syncConversation(QString conversationId)
{
    try {
        co_await _syncConversation(conversationId);
    } catch (const std::exception &e) {
        logFailure("sync on open failed: ", e);
    }
}

QCoro::Task<void> ChatService::_syncConversation(QString conversationId)
{
    QPointer<ChatService> self(this);
    qint64 after = co_await dao().maxSeq(conversationId);
    while (self) {
        const QList<MessageDto> page =
            co_await _rest->sync(_session.accessToken, conversationId, after);
        for (const MessageDto &message : page) {
            if (!self)
                co_return;
            co_await _storeRemote(message);
        }
        if (page.size() < RestClient::kSyncPageSize)
            co_return;
        // A full page that does not move forward would repeat itself forever.
        if (page.last().seq <= after)
            co_return;
        after = page.last().seq;
    }
}

QCoro::Task<void> ChatService::_storeRemote(MessageDto dto)
{
    QPointer<ChatService> self(this);
    const QString key = dto.clientMsgId.isEmpty() ? dto.msgId : dto.clientMsgId;
    const QString preview = previewOf(dto.type, dto.content);
    // Only the signed-in user's own messages can be waiting as pending rows; matching others'
    // client ids would let another sender's id confirm one of ours.
    if (dto.senderId == _session.userId && !dto.clientMsgId.isEmpty()) {
        const bool acked = co_await dao().ackIfPending(key, dto.msgId, dto.seq, dto.serverTs);
        if (!self)
            co_return;
        if (acked) {
            co_await dao().bumpConversation(dto.conversationId, dto.serverTs, preview, dto.senderId,
                                            dto.seq);
            co_return;
        }
    }
    db::MessagesCompanion row;
    row.clientMsgId = key;
    row.conversationId = dto.conversationId;
    row.senderId = dto.senderId;
    row.type = dto.type;
    row.content = dto.content;
    row.replyTo = dto.replyTo;
    row.msgId = std::optional<QString>(dto.msgId);
    row.seq = std::optional<qint64>(dto.seq);
    row.serverTs = std::optional<qint64>(dto.serverTs);
    row.state = dto.state;
    row.createdAt = dto.serverTs;
    co_await dao().applyRemoteMessage(row, preview, dto.seq, dto.serverTs);
}

void ChatService::_onPush(const im::v1::MsgPush &push)
{
    const im::v1::ChatMessage &m = push.msg();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString content = utf8(QByteArrayView(m.content().data(), qsizetype(m.content().size())));
    if (utf8.hasError()) {
        qCInfo(lcChat).noquote() << QStringLiteral("push apply failed: malformed UTF-8 content");
        return;
    }
    MessageDto dto;
    dto.conversationId = QString::fromStdString(m.conversationid());
    dto.msgId = QString::fromStdString(m.msgid());
    dto.senderId = QString::fromStdString(m.senderid());
    dto.clientMsgId = QString::fromStdString(m.clientmsgid());
    dto.seq = qint64(m.seq());
    dto.serverTs = m.serverts();
    dto.type = m.type();
    dto.state = m.state();
    dto.replyTo = QString::fromStdString(m.replyto());
    dto.content = content;
    _detach(_applyPush(std::move(dto)), "push apply failed: ");
}

QCoro::Task<void> ChatService::_applyPush(MessageDto dto)
{
    QPointer<ChatService> self(this);
    co_await _storeRemote(dto);
    if (!self)
        co_return;
    std::optional<db::Conversation> row = co_await dao().conversationById(dto.conversationId);
    if (!self)
        co_return;
    if (!row)
        co_await refreshConversations();
    if (!self)
        co_return;
    _notifyNewMessage(row, dto);
    Q_EMIT messageArrived(dto);
}

void ChatService::_notifyNewMessage(const std::optional<db::Conversation> &row,
                                    const MessageDto &dto)
{
    if (dto.senderId == _session.userId || dto.type == kSystemMessage ||
        (activeConversationId && *activeConversationId == dto.conversationId))
        return;
    // Muted conversations stay quiet.
    if (_muted.value().contains(dto.conversationId))
        return;
    QString title = row ? row->name : QString();
    if (title.isEmpty() && row && row->peerUserId)
        title = memberName(*row->peerUserId);
    if (title.isEmpty())
        title = QStringLiteral("新消息");
    const QString body = previewOf(dto.type, dto.content);
    if (_options.notifier) {
        _options.notifier(title, body);
        return;
    }
    _detach(LocalNotifications::instance().showMessage(title, body), "notification failed: ");
}

void ChatService::_raisePeerRead(const QString &conversationId, qint64 seq)
{
    auto map = _peerRead.value();
    map[conversationId] = std::max(map.value(conversationId, 0), seq);
    _peerRead.set(std::move(map));
}

void ChatService::_onRead(const im::v1::MsgRead &read)
{
    if (QString::fromStdString(read.readerid()) == _session.userId)
        return;
    _raisePeerRead(QString::fromStdString(read.conversationid()), qint64(read.seq()));
}

void ChatService::_onRecall(const im::v1::MsgRecall &recall)
{
    _detach(_applyRecall(QString::fromStdString(recall.conversationid()),
                         QString::fromStdString(recall.msgid())),
            "recall apply failed: ");
}

QCoro::Task<void> ChatService::_applyRecall(QString conversationId, QString msgId)
{
    QPointer<ChatService> self(this);
    co_await dao().markRecalled(conversationId, msgId);
    if (!self)
        co_return;
    Q_EMIT messageRecalled(conversationId, msgId);
    try {
        co_await refreshConversations();
    } catch (const std::exception &) {
    }
}

void ChatService::_onTyping(const im::v1::Typing &typing)
{
    const QString userId = QString::fromStdString(typing.userid());
    if (userId == _session.userId)
        return;
    const QString conversationId = QString::fromStdString(typing.conversationid());
    const auto state = std::make_shared<const TypingState>(TypingState{userId});
    auto map = _typing.value();
    map[conversationId] = state;
    _typing.set(std::move(map));

    if (QTimer *old = _typingTimers.take(conversationId)) {
        old->stop();
        old->deleteLater();
    }
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    _typingTimers.insert(conversationId, timer);
    connect(timer, &QTimer::timeout, this, [this, conversationId, state, timer] {
        if (_typingTimers.value(conversationId) == timer)
            _typingTimers.remove(conversationId);
        timer->deleteLater();
        if (_typing.value().value(conversationId) != state)
            return;
        auto current = _typing.value();
        current.remove(conversationId);
        _typing.set(std::move(current));
    });
    timer->start(kTypingExpiryMs);
}

void ChatService::_onPresence(const im::v1::Presence &presence)
{
    auto map = _presence.value();
    map[QString::fromStdString(presence.userid())] = presence.online();
    _presence.set(std::move(map));
}

QCoro::Task<void> ChatService::_afterReady()
{
    QPointer<ChatService> self(this);
    const QList<db::Conversation> rows = co_await dao().allConversations();
    for (const db::Conversation &row : rows) {
        if (!self || _disposed)
            co_return;
        try {
            co_await _syncConversation(row.id);
        } catch (const std::exception &e) {
            logFailure(QStringLiteral("sync ") + row.id + QStringLiteral(" failed: "), e);
        }
    }
    for (const db::Conversation &row : rows) {
        if (!self || _disposed)
            co_return;
        try {
            co_await _resendPending(row.id);
        } catch (const std::exception &e) {
            logFailure("send pending failed: ", e);
        }
    }
    if (!self || _disposed)
        co_return;
    try {
        co_await refreshConversations();
    } catch (const std::exception &e) {
        logFailure("refresh conversations failed: ", e);
    }
}

QCoro::Task<void> ChatService::markRead(QString conversationId, qint64 seq)
{
    if (seq <= 0)
        co_return;
    QPointer<ChatService> self(this);
    co_await dao().setReadSeq(conversationId, seq);
    if (self)
        _ws->sendRead(conversationId, quint64(seq));
}

int ChatService::unreadOf(const db::Conversation &row) const
{
    if (row.lastSenderId == _session.userId)
        return 0;
    return int(std::clamp<qint64>(row.lastSeq - row.readSeq, 0, 999));
}

} // namespace wexa
