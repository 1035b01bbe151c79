// ChatService: construction, start, tokens, persisted session data and preferences,
// sign-out and disposal.
#include "chat_service.h"

#include "chat_service_log.h"

#include "app_database.h"
#include "chat_dao.h"

#include <QDateTime>
#include <QTimer>

#include <coroutine>

namespace wexa
{

// Runs the life of one signed-in session. Opening writes the session to the store, loads the
// pinned and muted lists, connects the channel's signals and then starts the channel. The REST
// client and the channel both get their tokens through callbacks that lead to one refresh path,
// where callers arriving together share a single request. The service can be destroyed while a
// coroutine waits, so code that uses members after a wait first tests a QPointer to it, in places
// also the disposed flag. Logout forgets the refresh token before it tells the server and
// disposes.
Q_LOGGING_CATEGORY(lcChat, "wexa.chat")

void logFailure(const char *what, const std::exception &error)
{
    qCInfo(lcChat).noquote() << QString::fromUtf8(what) + QString::fromUtf8(error.what());
}

void logFailure(const QString &what, const std::exception &error)
{
    qCInfo(lcChat).noquote() << what + QString::fromUtf8(error.what());
}

namespace
{

constexpr const char *kPinnedKey = "prefs.pinned";
constexpr const char *kMutedKey = "prefs.muted";
constexpr qint64 kRefreshAheadMs = 1800000;  // ensureFreshToken: 30 minutes
constexpr qint64 kWsRefreshAheadMs = 300000; // channel authentication: 5 minutes

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Nobody awaits the result, so an exception that left here would go unseen; both handlers turn it
// into a log line. The pointer in what is read after the wait, so it must stay valid until the
// task ends, as a string literal does.
QCoro::Task<void> runDetached(QCoro::Task<void> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        logFailure(what, e);
    } catch (...) {
        qCInfo(lcChat).noquote() << QString::fromUtf8(what) + QStringLiteral("unknown error");
    }
}

} // namespace

// One token refresh in flight; every caller that arrives meanwhile waits for its result.
struct ChatService::RefreshFlight {
    bool finished = false;
    std::optional<QString> result;
    std::vector<std::coroutine_handle<>> waiters;

    // Holds the flight by shared pointer, because the service drops its own reference before the
    // waiters are resumed.
    struct Awaiter {
        std::shared_ptr<RefreshFlight> flight;
        // A flight that has finished must not suspend anyone: its waiters were already resumed,
        // and a handle added later would never be.
        bool await_ready() const noexcept { return flight->finished; }
        void await_suspend(std::coroutine_handle<> waiter) { flight->waiters.push_back(waiter); }
        std::optional<QString> await_resume() const { return flight->result; }
    };

    // The result and the finished flag are set before anyone is resumed, since a resumed waiter
    // reads the result at once.
    void finish(std::optional<QString> value)
    {
        result = std::move(value);
        finished = true;
        // Resumed coroutines run arbitrary code inside the loop, so it walks a local vector they
        // cannot change. The emptied member also means that no handle is resumed twice.
        const auto waiting = std::exchange(waiters, {});
        for (const auto waiter : waiting)
            waiter.resume();
    }
};

ChatService::ChatService(db::AppDatabase &database, AuthSession session, Options options)
    : _database(database), _session(std::move(session)), _options(std::move(options))
{
    _rest = std::make_unique<RestClient>(_session.baseUrl);
    // The clients hold these callbacks, so they capture a QPointer instead of this; a call after
    // the service is gone then finds null.
    QPointer<ChatService> self(this);
    _ws = std::make_unique<WsClient>(
        _session.deviceId, QUrl(_session.wsUrl()), [self] { return _wsTokenVia(self); },
        _options.wsTiming);
    _rest->setTokenRefresher([self] { return _refreshVia(self); });
}

ChatService::~ChatService()
{
    // Set before anything is resumed below. QPointers to this object stay non-null until the
    // QObject destructor runs, so during this body only the flag can tell a resumed coroutine that
    // the service is ending.
    _disposed = true;
    _cancelSubscriptions();
    // Callers waiting for a sync see the service gone and stop.
    _finishSyncFlights();
    // A refresh still waited for by others ends with no token.
    if (_refreshFlight && !_refreshFlight->finished)
        _refreshFlight->finish(std::nullopt);
}

BizApi &ChatService::biz()
{
    if (!_biz)
        _biz = std::make_unique<BizApi>(*_rest);
    return *_biz;
}

db::ChatDao &ChatService::dao()
{
    return _database.chatDao();
}

QCoro::Task<std::unique_ptr<ChatService>> ChatService::open(db::AppDatabase &database,
                                                            AuthSession session)
{
    Options options; // named: see the awaiter rule in _syncConversation
    co_return co_await open(database, std::move(session), std::move(options));
}

QCoro::Task<std::unique_ptr<ChatService>> ChatService::open(db::AppDatabase &database,
                                                            AuthSession session, Options options)
{
    // The constructor is private, which rules out make_unique. The pointer owns the service from
    // here on, so an exception during the start destroys it.
    std::unique_ptr<ChatService> service(
        new ChatService(database, std::move(session), std::move(options)));
    // Must come before the start: it may clear another account's data, and the preferences loaded
    // by the start would otherwise still be that account's.
    co_await service->_saveSessionMeta();
    co_await service->_start();
    co_return service;
}

// The access token is not among the stored values. Claiming the store and writing share one try
// block, so when the claim fails nothing of this session is written over the old data. A failure
// is only logged and the session goes on from memory.
QCoro::Task<void> ChatService::_saveSessionMeta()
{
    QList<std::pair<QString, QString>> values{
        {QStringLiteral("auth.refresh"), _session.refreshToken},
        {QStringLiteral("auth.user_id"), _session.userId},
        {QStringLiteral("auth.wexa_no"), QString::number(_session.wexaNo)},
        {QStringLiteral("auth.account"), _session.account},
        {QStringLiteral("auth.role"), _session.role},
        {QStringLiteral("auth.nickname"), _session.nickname},
        {QStringLiteral("auth.avatar_file_id"), _session.avatarFileId},
    };
    auto &store = dao();
    try {
        // Another account signed in on this store before: its conversations, messages (and
        // unsent ones among them) and preferences go, so they are never shown to, searched
        // by or sent as this user.
        if (co_await store.claimForUser(_session.userId))
            qCInfo(lcChat).noquote() << QStringLiteral("previous account's data cleared");
        // One transaction: a crash never leaves half a session behind.
        co_await store.setMetaValues(std::move(values));
    } catch (const std::exception &e) {
        logFailure("save session meta failed: ", e);
    }
}

QCoro::Task<void> ChatService::_start()
{
    QPointer<ChatService> self(this);
    bool prefsLoaded = false;
    try {
        co_await _loadPrefs();
        prefsLoaded = true;
    } catch (const std::exception &e) {
        logFailure("initial conversations failed: ", e);
    }
    if (!self || _disposed)
        co_return;
    // The stored list is what the screens show first; the server's list merges meanwhile.
    if (prefsLoaded)
        _startListRefresh();
    // Detached, so that a slow profile request does not hold up the start.
    _detach(refreshSelf(), "refresh profile failed: ");

    WsClient *ws = _ws.get();
    // The connections are kept so that disposal can cut them while both the channel and the
    // database still exist. Call events and update pushes go from signal to signal, without a
    // handler here.
    _subscriptions = {
        connect(ws, &WsClient::pushes, this, &ChatService::_onPush),
        connect(ws, &WsClient::states, this, &ChatService::_onState),
        connect(ws, &WsClient::reads, this, &ChatService::_onRead),
        connect(ws, &WsClient::recalls, this, &ChatService::_onRecall),
        connect(ws, &WsClient::typings, this, &ChatService::_onTyping),
        connect(ws, &WsClient::presences, this, &ChatService::_onPresence),
        connect(ws, &WsClient::callEvents, this, &ChatService::callEvents),
        connect(ws, &WsClient::updatePushes, this, &ChatService::updatePushes),
        connect(ws, &WsClient::kicked, this, &ChatService::_onKicked),
        connect(&_database, &db::AppDatabase::storeRebuilt, this,
                [this] { _detach(_afterStoreRebuilt(), "store rebuild follow-up failed: "); }),
    };
    // Started last, when every handler is connected, so that no early state or push is missed.
    ws->start();
}

// A failed list refresh does not end the follow-up. If the channel is not ready at the end, the
// history step is left to the next entry into ready, which runs it through _onState.
QCoro::Task<void> ChatService::_afterStoreRebuilt()
{
    QPointer<ChatService> self(this);
    co_await _saveSessionMeta();
    if (!self || _disposed)
        co_return;
    try {
        co_await refreshConversations();
    } catch (const std::exception &e) {
        logFailure("refresh conversations failed: ", e);
    }
    // Every conversation's history again, and the unsent messages that were carried over.
    if (self && !_disposed && _ws->state() == WsState::ready)
        co_await _afterReady();
}

void ChatService::_onState(WsState state)
{
    // Gone off line: the queued catch-up is planned again at the next entry into ready.
    if (_wsState.value() == WsState::ready && state != WsState::ready)
        _stopCatchUp();
    // Set only after the comparison above, which needs the previous state.
    _wsState.set(state);
    if (state == WsState::ready)
        _detach(_afterReady(), "after ready failed: ");
}

void ChatService::_onKicked()
{
    // A kick usually means the account was frozen, deleted or forced off line: the sessions
    // are gone, and asking for a new token now finds that out (authLost) instead of retrying
    // the channel until the access token expires.
    _detach(_checkSession(), "kick check failed: ");
}

// The token itself is not needed; a refused session shows through authLost, which the refresh
// sets.
QCoro::Task<void> ChatService::_checkSession()
{
    co_await _refreshToken();
}

QCoro::Task<void> ChatService::_loadPrefs()
{
    QPointer<ChatService> self(this);
    const QStringList pinned = co_await _readIdSet(QString::fromUtf8(kPinnedKey));
    if (!self)
        co_return;
    _pinned.set(pinned);
    const QStringList muted = co_await _readIdSet(QString::fromUtf8(kMutedKey));
    if (!self)
        co_return;
    _muted.set(muted);
}

// A missing, empty or unparsable value, or one that is no array, gives an empty list. Elements
// that are not strings and repeated ids are skipped, so ["a", 5, "b", "a"] gives a, b. Errors of
// the store reach the caller.
QCoro::Task<QStringList> ChatService::_readIdSet(QString key)
{
    const std::optional<QString> text = co_await dao().metaValue(key);
    QStringList ids;
    if (!text || text->isEmpty())
        co_return ids;
    const auto parsed = json::parse(text->toUtf8());
    if (!parsed || !parsed->is_array())
        co_return ids;
    for (const Json &element : *parsed) {
        if (!element.is_string())
            continue;
        const QString id = json::toQString(element.get<std::string>());
        if (!ids.contains(id))
            ids.append(id);
    }
    co_return ids;
}

// Watchers see the new list before the store is written, and a failed write reaches the caller
// with the list in memory already changed. With a, b stored, turning b on leaves a, b, and turning
// a off leaves b. Nothing of the service is used after the wait.
QCoro::Task<void> ChatService::_setIdSet(Observable<QStringList> &set, const char *key, QString id,
                                         bool on)
{
    QStringList ids = set.value();
    if (on) {
        if (!ids.contains(id))
            ids.append(id);
    } else {
        ids.removeAll(id);
    }
    set.set(ids);
    Json array = Json::array();
    for (const QString &each : ids)
        array.push_back(json::toStd(each));
    co_await dao().setMetaValue(QString::fromUtf8(key), json::toQString(array.dump()));
}

QCoro::Task<void> ChatService::setPinned(QString conversationId, bool on)
{
    co_await _setIdSet(_pinned, kPinnedKey, std::move(conversationId), on);
}

QCoro::Task<void> ChatService::setMuted(QString conversationId, bool on)
{
    co_await _setIdSet(_muted, kMutedKey, std::move(conversationId), on);
}

QCoro::Task<std::optional<QString>> ChatService::_refreshVia(QPointer<ChatService> service)
{
    if (!service)
        co_return std::nullopt;
    co_return co_await service->_refreshToken();
}

QCoro::Task<QString> ChatService::_wsTokenVia(QPointer<ChatService> service)
{
    if (!service)
        co_return QString();
    co_return co_await service->_freshAccessForWs();
}

// The first caller makes the request; callers arriving meanwhile wait on its flight and get the
// same result. Parallel requests would each send the refresh token that the first answer replaces.
// Any failure comes back as no token, not as an exception.
QCoro::Task<std::optional<QString>> ChatService::_refreshToken()
{
    if (_refreshFlight) {
        // Named, not a braced temporary (see _syncConversation).
        RefreshFlight::Awaiter wait{_refreshFlight};
        co_return co_await wait;
    }
    // The local pointer keeps the flight alive should the service be destroyed during the request.
    auto flight = std::make_shared<RefreshFlight>();
    _refreshFlight = flight;
    QPointer<ChatService> self(this);
    std::optional<QString> result;
    try {
        result = co_await _doRefreshToken();
    } catch (const std::exception &e) {
        logFailure("token refresh failed: ", e);
    }
    // Cleared before the waiters are resumed, so one that asks again starts a new request instead
    // of joining the finished flight.
    if (self && _refreshFlight == flight)
        _refreshFlight.reset();
    // The destructor may have finished the flight already, with no token.
    if (!flight->finished)
        flight->finish(result);
    co_return result;
}

QCoro::Task<std::optional<QString>> ChatService::_doRefreshToken()
{
    // Copied so that the session can be compared with it after the wait.
    const QString sent = _session.refreshToken;
    if (sent.isEmpty())
        co_return std::nullopt;
    QPointer<ChatService> self(this);
    std::optional<AuthData> data;
    std::optional<int> refusedCode;
    try {
        data = co_await _rest->refresh(sent);
    } catch (const ApiException &e) {
        logFailure("token refresh failed: ", e);
        refusedCode = e.code;
    } catch (const std::exception &e) {
        logFailure("token refresh failed: ", e);
    }
    // With the service gone nothing can be stored, but a token that did arrive still goes to the
    // caller.
    if (!self)
        co_return data ? std::optional<QString>(data->access) : std::nullopt;
    // Replaced while the call ran (another refresh path) or signed out (the token was
    // cleared): the answer is dropped and nothing is stored.
    if (_session.refreshToken != sent) {
        // An empty token is what logout leaves, so no token is given out; otherwise the caller
        // gets the access token that is current now.
        if (_session.refreshToken.isEmpty())
            co_return std::nullopt;
        co_return QString(_session.accessToken);
    }
    // Only these two codes blank the stored token and raise authLost. Any other failure leaves the
    // session as it is, so a later call can try again.
    if (refusedCode && (*refusedCode == 10001 || *refusedCode == 10008)) {
        try {
            co_await dao().setMetaValue(QStringLiteral("auth.refresh"), QString());
        } catch (const std::exception &) {
        }
        if (self)
            _authLost.set(true);
        co_return std::nullopt;
    }
    if (!data)
        co_return std::nullopt;
    // Memory is updated before the store, so the session continues with the new pair even if the
    // write fails.
    _session.accessToken = data->access;
    _session.refreshToken = data->refresh;
    try {
        co_await dao().setMetaValue(QStringLiteral("auth.refresh"), data->refresh);
    } catch (const std::exception &) {
    }
    co_return data->access;
}

// With 40 minutes left (2400000 ms) it returns at once, with 20 minutes (1200000 ms) it refreshes.
// An expiry of 0 also refreshes. A failed refresh is not reported to the caller.
QCoro::Task<void> ChatService::ensureFreshToken()
{
    const qint64 expiry = RestClient::_jwtExpiresAtMs(_session.accessToken);
    if (expiry != 0 && expiry - nowMs() >= kRefreshAheadMs)
        co_return;
    co_await _refreshToken();
}

// Unlike ensureFreshToken, an expiry of 0 uses the token as it is. With 4 minutes left (240000 ms)
// it refreshes first, with 6 it does not. If the refresh brings nothing, the current token is
// tried anyway.
QCoro::Task<QString> ChatService::_freshAccessForWs()
{
    const qint64 expiry = RestClient::_jwtExpiresAtMs(_session.accessToken);
    if (expiry > 0 && expiry - nowMs() < kWsRefreshAheadMs) {
        QPointer<ChatService> self(this);
        const std::optional<QString> fresh = co_await _refreshToken();
        if (fresh && !fresh->isEmpty())
            co_return *fresh;
        if (!self)
            co_return QString();
    }
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    co_return QString(_session.accessToken);
}

QCoro::Task<void> ChatService::refreshSelf()
{
    QPointer<ChatService> self(this);
    try {
        const UserInfo user = co_await _rest->me(_session.accessToken);
        if (!self)
            co_return;
        // Compared before the session is overwritten; the profile revision rises only for a real
        // change, after both values are stored.
        const bool changed =
            user.nickname != _session.nickname || user.avatarFileId != _session.avatarFileId;
        _session.nickname = user.nickname;
        _session.avatarFileId = user.avatarFileId;
        // The store belongs to the database, which outlives the service, so the second write needs
        // no check of the service.
        auto &store = dao();
        co_await store.setMetaValue(QStringLiteral("auth.nickname"), user.nickname);
        co_await store.setMetaValue(QStringLiteral("auth.avatar_file_id"), user.avatarFileId);
        if (self && changed)
            _profileRev.set(_profileRev.value() + 1);
    } catch (const std::exception &e) {
        logFailure("refresh profile failed: ", e);
    }
}

QString ChatService::mediaUrl(const QString &mediaId) const
{
    return _session.baseUrl + RestClient::mediaPath(mediaId);
}

// Built from the access token of the moment, so a map kept across a refresh carries the old one.
QMap<QString, QString> ChatService::mediaHeaders() const
{
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + _session.accessToken}};
}

void ChatService::sendCallSignal(const QString &type, const Json &payload)
{
    _ws->sendCallSignal(type, payload);
}

QCoro::Task<void> ChatService::logout()
{
    QPointer<ChatService> self(this);
    // Forgotten in memory first: a refresh answer that comes back later finds no token to
    // replace and is dropped instead of storing a new one.
    const QString refreshToken = std::exchange(_session.refreshToken, QString());
    try {
        // Blanked before the server is asked, so the local sign-out does not depend on the
        // network. Failures of either step are swallowed and disposal still follows.
        co_await dao().setMetaValue(QStringLiteral("auth.refresh"), QString());
    } catch (const std::exception &) {
    }
    if (!refreshToken.isEmpty() && self) {
        try {
            co_await _rest->logout(refreshToken);
        } catch (const std::exception &) {
        }
    }
    if (self)
        co_await dispose();
}

// Disposal and the destructor both call this; the second call finds an empty list.
void ChatService::_cancelSubscriptions()
{
    for (const auto &subscription : _subscriptions)
        disconnect(subscription);
    _subscriptions.clear();
}

// Stops the work but does not destroy the object, which stays with its owner. The flag is set
// first, so that coroutines resumed while the channel closes can see it.
QCoro::Task<void> ChatService::dispose()
{
    _disposed = true;
    _cancelSubscriptions();
    _stopCatchUp();
    for (QTimer *timer : std::as_const(_typingTimers)) {
        timer->stop();
        // Deletion is left to the event loop, so a timer is not destroyed while its own signal is
        // being handled.
        timer->deleteLater();
    }
    _typingTimers.clear();
    co_await _ws->close();
}

void ChatService::_detach(QCoro::Task<void> task, const char *what)
{
    // The returned task is dropped; a QCoro coroutine runs to its end without its Task object.
    runDetached(std::move(task), what);
}

} // namespace wexa
