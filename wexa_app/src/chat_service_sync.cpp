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
#include <coroutine>
#include <utility>
#include <vector>

namespace wexa
{

namespace
{

constexpr int kCompleteListBelow = 100; // a shorter list is the whole list
constexpr int kTypingExpiryMs = 4000;
// Catch-up syncs in flight at once: fewer than the REST client's six connections per host, so
// the user's own requests (a list refresh, an upload, the open conversation) never wait
// behind a slow catch-up.
constexpr int kCatchUpInFlight = 4;

// A message that names its conversation, its server id and its seq; anything less cannot be
// placed in a history (and would be stored under an empty key).
bool isStorable(const MessageDto &dto)
{
    return !dto.conversationId.isEmpty() && !dto.msgId.isEmpty() && dto.seq > 0;
}

} // namespace

// One history sync of a conversation in flight; callers that ask meanwhile wait for its end
// (which includes the extra run they asked for).
struct ChatService::SyncFlight {
    bool again = false;
    bool finished = false;
    bool failed = false; // a list refresh that ended with an error
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        std::shared_ptr<SyncFlight> flight;
        bool await_ready() const noexcept { return flight->finished; }
        void await_suspend(std::coroutine_handle<> waiter) { flight->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    void finish()
    {
        finished = true;
        const auto waiting = std::exchange(waiters, {});
        for (const auto waiter : waiting)
            waiter.resume();
    }
};

void ChatService::_finishSyncFlights()
{
    const auto flights = std::exchange(_syncFlights, {});
    for (const auto &flight : flights)
        flight->finish();
    if (const auto run = std::exchange(_listRun, {}); run && !run->finished)
        run->finish();
}

void ChatService::_startListRefresh()
{
    _detach(refreshConversations(), "initial conversations failed: ");
}

QCoro::Task<void> ChatService::listRefreshed()
{
    if (!_listRun || _listRun->finished)
        co_return;
    // Named, not a braced temporary (see _syncConversation).
    SyncFlight::Awaiter wait{_listRun};
    co_await wait;
}

QCoro::Task<void> ChatService::refreshConversations()
{
    // A refresh asked for while one runs may know of a conversation that the running one
    // fetched too early: the running one goes once more.
    if (_refreshingConversations) {
        _refreshAgain = true;
        co_return;
    }
    _refreshingConversations = true;
    const auto run = std::make_shared<SyncFlight>();
    _listRun = run;
    QPointer<ChatService> self(this);
    std::exception_ptr error;
    do {
        _refreshAgain = false;
        _mergedDuringRefresh.clear();
        error = nullptr;
        try {
            co_await _doRefreshConversations();
        } catch (...) {
            error = std::current_exception();
        }
    } while (self && !_disposed && _refreshAgain);
    if (self) {
        _refreshingConversations = false;
        _refreshAgain = false;
        _mergedDuringRefresh.clear();
        if (_listRun == run)
            _listRun.reset();
    }
    run->failed = error != nullptr;
    if (!run->finished)
        run->finish();
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> ChatService::_doRefreshConversations()
{
    QPointer<ChatService> self(this);
    const QList<ConversationDto> list = co_await _rest->conversations(_session.accessToken);
    if (!self || _disposed)
        co_return;
    QSet<QString> ids;
    QList<db::ServerConversation> rows;
    rows.reserve(list.size());
    for (const ConversationDto &dto : list) {
        ids.insert(dto.id);
        rows.append(_describeConversation(dto));
    }
    // The whole list in one store job: one transaction and one list delivery, however many
    // conversations the account has.
    const QList<qint64> marks = co_await dao().mergeConversations(std::move(rows));
    if (!self || _disposed)
        co_return;
    Q_EMIT conversationsRefreshed();
    if (!self || _disposed)
        co_return;
    // Conversations the server has more of catch up behind whatever is urgent.
    for (qsizetype i = 0; i < list.size() && i < marks.size(); ++i) {
        if (list[i].lastMsgSeq > marks[i])
            _fillGap(list[i].id, false);
    }
    if (list.size() >= kCompleteListBelow)
        co_return;
    const QList<db::Conversation> stored = co_await dao().allConversations();
    if (!self || _disposed)
        co_return;
    QStringList gone;
    for (const db::Conversation &row : stored) {
        if (!ids.contains(row.id) && !_mergedDuringRefresh.contains(row.id))
            gone.append(row.id);
    }
    if (gone.isEmpty())
        co_return;
    // Unsent and failed messages are the user's own words: their conversation stays.
    const QStringList deleted = co_await dao().deleteConversationsUnlessUnsent(std::move(gone));
    if (!self)
        co_return;
    for (const QString &id : deleted)
        _uncacheConversation(id);
}

db::ServerConversation ChatService::_describeConversation(const ConversationDto &dto)
{
    _cacheConversation(dto);
    if (_refreshingConversations)
        _mergedDuringRefresh.insert(dto.id);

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

    db::ServerConversation server;
    server.id = dto.id;
    server.type = dto.type;
    server.name = dto.name;
    server.lastSeq = dto.lastMsgSeq;
    server.lastAt = dto.lastMsgAt;
    server.readSeq = dto.readSeq;
    if (dto.lastMessage) {
        server.lastText =
            previewOf(dto.lastMessage->type, dto.lastMessage->content, dto.lastMessage->state);
        server.lastSenderId = dto.lastMessage->senderId;
    }
    if (peer) {
        server.hasPeer = true;
        server.peerUserId = peer->userId;
        server.peerWexaNo = peer->wexaNo;
        server.peerAccount = peer->account;
    }
    return server;
}

QCoro::Task<void> ChatService::_upsertConversation(ConversationDto dto)
{
    QPointer<ChatService> self(this);
    // One store job: a push or read mark stored meanwhile is never overwritten by older
    // values.
    const qint64 mark = co_await dao().mergeConversation(_describeConversation(dto));
    if (!self || _disposed)
        co_return;
    // The server knows of messages beyond what is stored without a hole (a conversation that
    // came while offline, or a push that was lost): fetch them.
    if (dto.lastMsgSeq > mark)
        _fillGap(dto.id);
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
    if (const auto running = _syncFlights.value(conversationId)) {
        running->again = true;
        // A named awaiter: GCC 12 destroys a braced temporary awaiter twice when the
        // coroutine resumes, which released the flight under its owner.
        SyncFlight::Awaiter wait{running};
        co_await wait;
        co_return;
    }
    auto flight = std::make_shared<SyncFlight>();
    _syncFlights.insert(conversationId, flight);
    QPointer<ChatService> self(this);
    std::exception_ptr error;
    do {
        flight->again = false;
        error = nullptr;
        try {
            co_await _syncOnce(conversationId);
        } catch (...) {
            error = std::current_exception();
        }
    } while (self && !_disposed && flight->again);
    if (self && _syncFlights.value(conversationId) == flight)
        _syncFlights.remove(conversationId);
    if (!flight->finished)
        flight->finish();
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> ChatService::_syncOnce(QString conversationId)
{
    QPointer<ChatService> self(this);
    // Starts where the stored history is complete, not at its highest seq: a push stored
    // before this sync must not hide what came before it.
    qint64 after = co_await dao().syncMark(conversationId);
    if (!self || _disposed)
        co_return;
    QList<MessageDto> page = co_await _rest->sync(_session.accessToken, conversationId, after);
    while (self && !_disposed) {
        QList<db::ArrivedMessage> batch;
        batch.reserve(page.size());
        for (const MessageDto &message : page) {
            if (message.conversationId == conversationId && isStorable(message))
                batch.append(_arrivalOf(message));
        }
        const bool full = page.size() >= RestClient::kSyncPageSize;
        // A full page that does not move forward would repeat itself forever.
        const bool more = full && page.last().seq > after;
        const qint64 pageAfter = after;
        // The page is written in one store job while the next one is fetched.
        auto stored = dao().applyArrivals(conversationId, std::move(batch), pageAfter);
        std::optional<QCoro::Task<QList<MessageDto>>> next;
        if (more) {
            after = page.last().seq;
            next.emplace(_rest->sync(_session.accessToken, conversationId, after));
        }
        std::exception_ptr error;
        try {
            co_await std::move(stored);
        } catch (...) {
            error = std::current_exception();
        }
        if (!next) {
            if (error)
                std::rethrow_exception(error);
            co_return;
        }
        page = co_await std::move(*next);
        if (error)
            std::rethrow_exception(error);
    }
}

QCoro::Task<int> ChatService::loadOlderHistory(QString conversationId, qint64 beforeSeq)
{
    QPointer<ChatService> self(this);
    const qint64 mark = co_await dao().syncMark(conversationId);
    if (!self || _disposed || beforeSeq - 1 <= mark)
        co_return 0;
    const qint64 after = std::max(mark, beforeSeq - 1 - RestClient::kSyncPageSize);
    const QList<MessageDto> page =
        co_await _rest->sync(_session.accessToken, conversationId, after);
    if (!self || _disposed)
        co_return 0;
    QList<db::ArrivedMessage> batch;
    for (const MessageDto &message : page) {
        if (message.conversationId == conversationId && isStorable(message) &&
            message.seq < beforeSeq)
            batch.append(_arrivalOf(message));
    }
    const int stored = int(batch.size());
    if (stored > 0)
        co_await dao().applyArrivals(conversationId, std::move(batch), after);
    co_return stored;
}

void ChatService::_fillGap(const QString &conversationId, bool urgent)
{
    if (_disposed)
        return;
    if (_catchUpQueued.contains(conversationId)) {
        if (!urgent)
            return;
        std::erase(_catchUpQueue, conversationId);
    }
    _catchUpQueued.insert(conversationId);
    if (urgent)
        _catchUpQueue.push_front(conversationId);
    else
        _catchUpQueue.push_back(conversationId);
    while (_catchUpWorkers < kCatchUpInFlight && !_catchUpQueue.empty()) {
        ++_catchUpWorkers;
        _detach(_catchUpWorker(), "sync failed: ");
    }
}

QCoro::Task<void> ChatService::_catchUpWorker()
{
    QPointer<ChatService> self(this);
    while (self && !_disposed && !_catchUpQueue.empty()) {
        const QString conversationId = _catchUpQueue.front();
        _catchUpQueue.pop_front();
        _catchUpQueued.remove(conversationId);
        try {
            // A sync already running goes once more: the hole may have opened behind it.
            co_await _syncConversation(conversationId);
        } catch (const std::exception &e) {
            logFailure(QStringLiteral("sync ") + conversationId + QStringLiteral(" failed: "), e);
        }
    }
    if (self)
        --_catchUpWorkers;
}

void ChatService::_stopCatchUp()
{
    _catchUpQueue.clear();
    _catchUpQueued.clear();
}

db::ArrivedMessage ChatService::_arrivalOf(const MessageDto &dto) const
{
    db::ArrivedMessage arrived;
    db::MessagesCompanion &row = arrived.row;
    row.clientMsgId = dto.clientMsgId.isEmpty() ? dto.msgId : dto.clientMsgId;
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
    arrived.preview = previewOf(dto.type, dto.content);
    // Only the signed-in user's own messages can be waiting as pending rows; matching others'
    // client ids would let another sender's id confirm one of ours.
    arrived.arrival = dto.senderId == _session.userId && !dto.clientMsgId.isEmpty()
                          ? db::Arrival::Echo
                          : db::Arrival::Remote;
    return arrived;
}

void ChatService::_onPush(const im::v1::MsgPush &push)
{
    if (_disposed)
        return;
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
    if (!isStorable(dto)) {
        qCInfo(lcChat).noquote() << QStringLiteral("push apply failed: incomplete message");
        return;
    }
    // Pushes that arrive together are stored together: one store job per conversation.
    _pushQueue.append(std::move(dto));
    if (!_drainingPushes)
        _detach(_drainPushes(), "push apply failed: ");
}

QCoro::Task<void> ChatService::_drainPushes()
{
    QPointer<ChatService> self(this);
    _drainingPushes = true;
    while (self && !_disposed && !_pushQueue.isEmpty()) {
        const QList<MessageDto> queued = std::exchange(_pushQueue, {});
        QStringList order;
        QHash<QString, QList<MessageDto>> byConversation;
        for (const MessageDto &dto : queued) {
            auto &list = byConversation[dto.conversationId];
            if (list.isEmpty())
                order.append(dto.conversationId);
            list.append(dto);
        }
        for (const QString &conversationId : std::as_const(order)) {
            if (!self || _disposed)
                co_return;
            try {
                co_await _applyPushes(conversationId, byConversation.value(conversationId));
            } catch (const std::exception &e) {
                logFailure("push apply failed: ", e);
            }
        }
    }
    if (self)
        _drainingPushes = false;
}

QCoro::Task<void> ChatService::_applyPushes(QString conversationId, QList<MessageDto> pushes)
{
    QPointer<ChatService> self(this);
    QList<db::ArrivedMessage> batch;
    batch.reserve(pushes.size());
    qint64 highest = 0;
    for (const MessageDto &dto : pushes) {
        batch.append(_arrivalOf(dto));
        highest = std::max(highest, dto.seq);
    }
    const qint64 mark = co_await dao().applyArrivals(conversationId, std::move(batch));
    if (!self || _disposed)
        co_return;
    // Stored above a hole: the hole is fetched, the mark stays below it until then.
    if (highest > mark)
        _fillGap(conversationId);
    std::optional<db::Conversation> row = co_await dao().conversationById(conversationId);
    if (!self || _disposed)
        co_return;
    if (!row)
        co_await refreshConversations();
    if (!self || _disposed)
        co_return;
    for (const MessageDto &dto : std::as_const(pushes)) {
        _notifyNewMessage(row, dto);
        Q_EMIT messageArrived(dto);
        if (!self || _disposed)
            co_return;
    }
}

void ChatService::setActiveConversation(const QObject *screen, const QString &conversationId)
{
    _activeScreen = screen;
    _activeConversation = conversationId;
}

void ChatService::clearActiveConversation(const QObject *screen)
{
    if (screen != _activeScreen)
        return;
    _activeScreen = nullptr;
    _activeConversation.reset();
}

void ChatService::_notifyNewMessage(const std::optional<db::Conversation> &row,
                                    const MessageDto &dto)
{
    if (dto.senderId == _session.userId || dto.type == kSystemMessage ||
        _activeConversation == dto.conversationId)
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
    if (_disposed)
        return;
    _detach(_applyRecall(QString::fromStdString(recall.conversationid()),
                         QString::fromStdString(recall.msgid())),
            "recall apply failed: ");
}

QCoro::Task<void> ChatService::_applyRecall(QString conversationId, QString msgId)
{
    QPointer<ChatService> self(this);
    if (_disposed)
        co_return;
    co_await dao().markRecalled(conversationId, msgId);
    if (!self || _disposed)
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
    // Unsent messages go first: their conversations catch up, then send them again.
    QStringList unsent;
    try {
        unsent = co_await dao().conversationsWithPending();
    } catch (const std::exception &e) {
        logFailure("send pending failed: ", e);
    }
    for (const QString &id : std::as_const(unsent)) {
        if (!self || _disposed)
            co_return;
        try {
            co_await _syncConversation(id);
        } catch (const std::exception &e) {
            logFailure(QStringLiteral("sync ") + id + QStringLiteral(" failed: "), e);
        }
        if (!self || _disposed)
            co_return;
        try {
            co_await _resendPending(id);
        } catch (const std::exception &e) {
            logFailure("send pending failed: ", e);
        }
    }
    if (!self || _disposed)
        co_return;
    // The server's list tells which conversations are behind; the refresh queues their
    // catch-up. A refresh already running goes once more, and that run decides.
    const std::shared_ptr<SyncFlight> running = _listRun;
    bool listed = true;
    try {
        co_await refreshConversations();
    } catch (const std::exception &e) {
        logFailure("refresh conversations failed: ", e);
        listed = false;
    }
    if (listed && running && !running->finished) {
        SyncFlight::Awaiter wait{running};
        co_await wait;
    }
    if (running && running->failed)
        listed = false;
    if (!self || _disposed || listed)
        co_return;
    // Without the list every stored conversation catches up.
    const QList<db::Conversation> rows = co_await dao().allConversations();
    if (!self || _disposed || _ws->state() != WsState::ready)
        co_return;
    for (const db::Conversation &row : rows)
        _fillGap(row.id, false);
}

QCoro::Task<void> ChatService::markRead(QString conversationId, qint64 seq)
{
    if (seq <= 0)
        co_return;
    QPointer<ChatService> self(this);
    // Read marks only rise: a late call with a lower seq changes nothing.
    co_await dao().raiseReadSeq(conversationId, seq);
    if (self && !_disposed)
        _ws->sendRead(conversationId, quint64(seq));
}

int ChatService::unreadOf(const db::Conversation &row) const
{
    if (row.lastSenderId == _session.userId)
        return 0;
    return int(std::clamp<qint64>(row.lastSeq - row.readSeq, 0, 999));
}

} // namespace wexa
