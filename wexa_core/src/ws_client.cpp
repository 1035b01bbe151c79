/*
 * Keeps one authenticated WebSocket running with coroutines. _run repeats _connectOnce, which
 * opens a socket and sleeps until its Connection's `ended` fails; socket errors, bad frames and
 * refusals get there through _end. Once connected, _authenticate fetches a token and sends it.
 * Incoming frames enter at _onFrame, which queues them until that request is out, then passes them
 * to _onAuthFrame and, after acceptance, to _dispatch. Requests wait in two maps by request id for
 * an answer, a time-out or the connection's end. Waits and signals may outlast the client or the
 * connection, hence the repeated checks of `self` and `ended`.
 */
#include "ws_client.h"

#include "api_exception.h"
#include "app_constants.h"
#include "ws_errors.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <algorithm>
#include <chrono>
#include <variant>
#include <vector>

Q_LOGGING_CATEGORY(lcWs, "wexa.net")

namespace wexa
{

namespace
{
// Chat frames are small (media travels over REST); anything larger is hostile.
constexpr qint64 kMaxIncomingMessageBytes = 16 * 1024 * 1024;
// Frames the server may send before our "auth.req" went out; they wait for it, bounded in
// number and in bytes.
constexpr std::size_t kMaxEarlyFrames = 256;
constexpr qint64 kMaxEarlyBytes = kMaxIncomingMessageBytes;
// The longest wait for an orderly close; after it the socket is deleted in whatever state it is.
constexpr std::chrono::milliseconds kCloseWait{5000};

std::exception_ptr disconnected()
{
    return std::make_exception_ptr(WsDisconnectedException());
}

// Gives log text for a stored exception. A null pointer or something not derived from
// std::exception yields "unknown error".
QString describe(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

// State of a single connection attempt. Each attempt gets a fresh one, so flags and queued frames
// never leak into the next, and comparing it with _conn tells a current connection from an
// outdated one.
struct WsClient::Connection {
    QPointer<QWebSocket> socket;
    // Fails with the reason the connection ended; the loop waits on it.
    WsPending<std::monostate> ended;
    // The three flags are set in this order: socket connected, "auth.req" sent, "auth.resp"
    // received. _onFrame chooses its route by the last two.
    bool opened = false;
    bool authSent = false;
    bool authenticated = false;
    std::vector<QByteArray> early;
    qint64 earlyBytes = 0;
};

WsClient::WsClient(QString deviceId, QUrl url, TokenProvider accessToken, WsTiming timing,
                   QObject *parent)
    : QObject(parent), _deviceId(std::move(deviceId)), _url(std::move(url)),
      _accessToken(std::move(accessToken)), _timing(std::move(timing))
{
    // A caller may leave the two functions of the timing empty, for example when setting only the
    // intervals; calling an empty std::function would throw inside the loop.
    const auto standard = WsTiming::standard();
    if (!_timing.sleep)
        _timing.sleep = standard.sleep;
    if (!_timing.random)
        _timing.random = standard.random;
}

WsClient::~WsClient()
{
    _stopped = true;
    _closed = true;
    if (_conn) {
        if (_conn->socket) {
            // Cuts the socket's signals to this object first, so that abort() cannot call back
            // into a client that is being destroyed.
            _conn->socket->disconnect(this);
            _conn->socket->abort();
        }
        // Wakes the coroutine waiting in _connectOnce, which would otherwise stay suspended with
        // its frame.
        _conn->ended.fail(disconnected());
    }
    _failPending();
}

void WsClient::start()
{
    // _stopped is true initially, so the first call passes; while the loop runs it is false, and
    // after close() _closed blocks a restart.
    if (!_stopped || _closed)
        return;
    _stopped = false;
    _run(); // runs on its own; the frame frees itself when the loop ends
}

QCoro::Task<void> WsClient::close()
{
    _stopped = true;
    _closed = true;
    _stopPing();
    // Taking the connection out of _conn makes _isOpen() false and lets _onFrame drop frames that
    // still arrive while the socket closes.
    auto conn = std::exchange(_conn, nullptr);
    _failPending();
    _setState(WsState::closed);
    if (!conn)
        co_return;
    // After the state signal only locals and a static function are used, so the rest does not
    // depend on the client surviving its slots.
    QPointer<QWebSocket> socket = conn->socket;
    conn->ended.fail(disconnected());
    co_await _closeSocket(socket);
}

QCoro::Task<void> WsClient::_run()
{
    // Turns null when the client is destroyed. It is tested after each wait and after the back-off
    // signal, before a member is touched again.
    QPointer<WsClient> self(this);
    try {
        while (!_stopped) {
            const auto ended = co_await _connectOnce();
            if (!self)
                co_return;
            qCDebug(lcWs).noquote() << "ws connection ended:" << describe(ended.error);
            if (_stopped)
                break;
            _setState(WsState::backoff);
            if (!self)
                co_return;
            // Counted up before the delay is computed, so the first failure asks for the delay of
            // attempt 1, the second for that of attempt 2, up to kWsMaxAttempt. Only an accepted
            // authentication sets it back to 0.
            _attempt = std::min(_attempt + 1, kWsMaxAttempt);
            const auto delay = wsBackoffDelay(_attempt, _timing.random());
            // A copy: the wait must not depend on this object staying alive.
            auto sleep = _timing.sleep;
            co_await sleep(delay);
            if (!self)
                co_return;
        }
        _setState(WsState::closed);
    } catch (const std::exception &e) {
        qCWarning(lcWs) << "ws loop failed:" << e.what();
    }
}

// Lives as long as one connection does and returns the reason it ended. Ordinary failures come
// back as a value, so that _run can log them and go on to the back-off.
QCoro::Task<WsClient::Ended> WsClient::_connectOnce()
{
    QPointer<WsClient> self(this);
    auto conn = std::make_shared<Connection>();
    _conn = conn;
    _setState(WsState::connecting);
    if (!self)
        co_return Ended{disconnected()};

    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    conn->socket = socket;
    // The slots hold the connection weakly: a late signal from an old socket finds nothing to lock
    // once the attempt is over, and the slots do not keep the state alive.
    std::weak_ptr<Connection> weak = conn;
    connect(socket, &QWebSocket::connected, this, [this, weak] {
        if (auto c = weak.lock())
            _authenticate(c);
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, weak](const QByteArray &data) {
        if (auto c = weak.lock())
            _onFrame(c, data);
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, weak](const QString &) {
        if (auto c = weak.lock())
            _end(c, std::make_exception_ptr(WsFormatError("non-binary ws frame")));
    });
    connect(socket, &QWebSocket::disconnected, this, [this, weak] {
        if (auto c = weak.lock())
            _end(c, disconnected());
    });
    // Before the socket has opened, the error text is kept as a transport failure, such as a
    // refused connection.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, weak, socket] {
                auto c = weak.lock();
                if (!c)
                    return;
                // Once open, any socket error is the end of the connection.
                _end(c, c->opened
                            ? disconnected()
                            : std::make_exception_ptr(WsTransportException(socket->errorString())));
            });

    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("im.v1")});
    socket->open(QNetworkRequest(_url), options);

    std::exception_ptr error;
    try {
        co_await conn->ended.wait(); // the connection is owned here; every end completes it
    } catch (...) {
        // Stored rather than handled on the spot, because the clean-up below has to co_await and
        // C++ forbids that inside a catch block.
        error = std::current_exception();
    }
    if (!self)
        co_return Ended{error};
    _stopPing();
    _failPending();
    // close() may already have taken the connection out, so _conn is cleared only if it is still
    // this one. Clearing it before the wait stops new sends while the socket is closing.
    if (_conn == conn)
        _conn.reset();
    co_await _closeSocket(conn->socket);
    co_return Ended{error};
}

// Takes the pointer by value: as a coroutine it continues after the slot that called it has
// returned, when a reference would dangle.
QCoro::Task<void> WsClient::_authenticate(ConnectionPtr conn)
{
    QPointer<WsClient> self(this);
    conn->opened = true;
    QString token;
    try {
        // A copy: the provider's own state must outlive this client if the wait does.
        auto provider = _accessToken;
        token = co_await provider();
    } catch (...) {
        if (self)
            _end(conn, std::current_exception());
        co_return;
    }
    // Fetching the token can take long. By now the connection may have ended or been replaced, and
    // _sendFrame would write to whatever _conn holds.
    if (!self || conn->ended.isDone() || _conn != conn)
        co_return;
    _setState(WsState::authenticating);
    if (!self || conn->ended.isDone())
        co_return;

    im::v1::AuthRequest request;
    request.set_accesstoken(token.toStdString());
    request.set_deviceid(_deviceId.toStdString());
    request.set_platform(kPlatform);
    request.set_appversion(kProtocolAppVersion);
    if (!_sendFrame(wstype::authReq, _nextReqId(), request.SerializeAsString())) {
        _end(conn, disconnected());
        co_return;
    }
    // Must be set before the replay, or _onFrame would put the frames back into the queue. The
    // queue is moved to a local first, and the loop stops as soon as a frame ends the connection
    // or destroys the client.
    conn->authSent = true;
    const auto early = std::exchange(conn->early, {});
    conn->earlyBytes = 0;
    for (const auto &frame : early) {
        if (!self || conn->ended.isDone())
            break;
        _onFrame(conn, frame);
    }
}

// Static and handed a QPointer, so it can finish after the client is gone. close() and
// _connectOnce may both call it for the same socket: whoever comes second finds it closing and
// just waits, or finds it closed.
QCoro::Task<void> WsClient::_closeSocket(QPointer<QWebSocket> socket)
{
    if (!socket)
        co_return;
    const auto state = socket->state();
    if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ClosingState) {
        // Not a signal await on the socket: that would never resume if the socket went away
        // meanwhile (its client destroyed), leaking this frame and every awaiter of close().
        WsPending<bool> closed;
        connect(socket, &QWebSocket::disconnected, socket,
                [closed]() mutable { closed.complete(true); });
        connect(socket, &QObject::destroyed, [closed]() mutable { closed.complete(false); });
        if (state == QAbstractSocket::ConnectedState)
            socket->close();
        // Checked again because close() may have finished the socket at once, leaving nothing to
        // wait for.
        if (socket && socket->state() != QAbstractSocket::UnconnectedState)
            co_await closed.wait(kCloseWait);
    } else if (state != QAbstractSocket::UnconnectedState) {
        // Still connecting: there is no session to close in an orderly way, so the attempt is
        // dropped.
        socket->abort();
    }
    if (socket)
        socket->deleteLater();
}

void WsClient::_end(const ConnectionPtr &conn, std::exception_ptr error)
{
    conn->ended.fail(std::move(error));
}

// Entry point for binary frames, live or replayed. Frames of an ended or replaced connection are
// ignored.
void WsClient::_onFrame(const ConnectionPtr &conn, const QByteArray &data)
{
    if (conn != _conn || conn->ended.isDone())
        return;
    if (!conn->authSent) {
        // The bytes are added before the test and the count is tested before the push: 256 frames
        // are held and the 257th ends the connection, as does a total above 16777216 bytes.
        conn->earlyBytes += data.size();
        if (conn->early.size() >= kMaxEarlyFrames || conn->earlyBytes > kMaxEarlyBytes) {
            _end(conn,
                 std::make_exception_ptr(WsFormatError("too many frames before authentication")));
            return;
        }
        conn->early.push_back(data);
        return;
    }
    try {
        const auto envelope =
            decodeEnvelope(std::string_view(data.constData(), static_cast<size_t>(data.size())));
        if (conn->authenticated)
            _dispatch(conn, envelope);
        else
            _onAuthFrame(conn, envelope);
    } catch (...) {
        // An undecodable frame costs the connection, not the client: the exception becomes the
        // reason of the end and the loop reconnects, instead of escaping into Qt's signal
        // delivery.
        _end(conn, std::current_exception());
    }
}

void WsClient::_onAuthFrame(const ConnectionPtr &conn, const im::v1::Envelope &envelope)
{
    const std::string_view type = envelope.type();
    if (type == wstype::authResp) {
        QPointer<WsClient> self(this);
        // Set before the ready signal, whose slots may send at once. A slot may also close the
        // client, so pinging starts only if the connection still stands.
        conn->authenticated = true;
        // Reset here and not when the socket opens, so a server that accepts connections but
        // refuses the token still meets growing attempt numbers.
        _attempt = 0;
        _setState(WsState::ready);
        if (self && !conn->ended.isDone())
            _startPing();
    } else if (type == wstype::error) {
        const auto error = decodePayload<im::v1::Error>(envelope);
        _end(conn, std::make_exception_ptr(WsAuthException(error.code(), fromStd(error.msg()))));
    }
    // Anything else before authentication is dropped.
}

void WsClient::_dispatch(const ConnectionPtr &conn, const im::v1::Envelope &envelope)
{
    const std::string_view type = envelope.type();
    const std::string &requestId = envelope.requestid();
    if (type == wstype::msgAck) {
        auto ack = decodePayload<im::v1::MsgAck>(envelope);
        // The entry leaves the map before the waiter is completed, so nothing the waiter does on
        // waking can meet a stale entry or a dangling iterator. An ack without an entry, for
        // instance after a time-out, is ignored.
        if (auto it = _pendingSends.find(requestId); it != _pendingSends.end()) {
            auto pending = it->second;
            _pendingSends.erase(it);
            pending.complete(std::move(ack));
        }
    } else if (type == wstype::msgPush) {
        Q_EMIT pushes(decodePayload<im::v1::MsgPush>(envelope));
    } else if (type == wstype::msgRead) {
        Q_EMIT reads(decodePayload<im::v1::MsgRead>(envelope));
    } else if (type == wstype::typing) {
        Q_EMIT typings(decodePayload<im::v1::Typing>(envelope));
    } else if (type == wstype::presence) {
        Q_EMIT presences(decodePayload<im::v1::Presence>(envelope));
    } else if (type == wstype::msgRecall) {
        const auto recall = decodePayload<im::v1::MsgRecall>(envelope);
        // An echo of our own recall completes its waiter and is still published below, so
        // listeners handle own and foreign recalls alike. Without a request id it is only
        // published.
        if (!requestId.empty()) {
            if (auto it = _pendingRecalls.find(requestId); it != _pendingRecalls.end()) {
                auto pending = it->second;
                _pendingRecalls.erase(it);
                pending.complete(recall);
            }
        }
        Q_EMIT recalls(recall);
    } else if (isCallEventType(type)) {
        if (auto event = callEventOf(envelope))
            Q_EMIT callEvents(*event);
    } else if (type == wstype::updatePush) {
        if (auto update = decodeJsonObject(envelope.payload()))
            Q_EMIT updatePushes(*update);
    } else if (type == wstype::error) {
        const auto error = decodePayload<im::v1::Error>(envelope);
        const auto failure =
            std::make_exception_ptr(ApiException(error.code(), fromStd(error.msg())));
        // Both maps are searched because the frame does not tell which kind of request failed; ids
        // come from one counter, so at most one matches. The connection stays up.
        if (auto it = _pendingRecalls.find(requestId); it != _pendingRecalls.end()) {
            auto pending = it->second;
            _pendingRecalls.erase(it);
            pending.fail(failure);
        }
        if (auto it = _pendingSends.find(requestId); it != _pendingSends.end()) {
            auto pending = it->second;
            _pendingSends.erase(it);
            pending.fail(failure);
        }
    } else if (type == wstype::kick) {
        const auto kick = decodePayload<im::v1::Kick>(envelope);
        const QString reason = fromStd(kick.reason());
        QPointer<WsClient> self(this);
        // Emitted before the connection ends, so the owner hears of the kick ahead of the back-off
        // state. A slot may destroy the client, hence the check.
        Q_EMIT kicked(reason);
        if (self)
            _end(conn, std::make_exception_ptr(WsKickException(reason)));
    }
    // Any other type, a late "auth.resp" included, is ignored.
}

// The counter separates ids made within the same microsecond: c1700000000000000-4 is followed by
// c1700000000000000-5.
std::string WsClient::_nextReqId()
{
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return "c" + std::to_string(micros) + "-" + std::to_string(_requestCounter++);
}

// Needed beside the `ready` state: after a connection ends, _state stays `ready` until _run
// reports the back-off, while this is false already.
bool WsClient::_isOpen() const
{
    return _conn && _conn->socket && _conn->socket->state() == QAbstractSocket::ConnectedState &&
           !_conn->ended.isDone();
}

// True means the socket took the whole frame, not that the server received it; only an answer
// shows that.
bool WsClient::_sendFrame(std::string_view type, const std::string &requestId,
                          const std::string &payload)
{
    if (!_isOpen())
        return false;
    const auto bytes =
        encodeEnvelope(type, requestId, QDateTime::currentMSecsSinceEpoch(), payload);
    const auto frame = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return _conn->socket->sendBinaryMessage(frame) == frame.size();
}

void WsClient::_sendFireAndForget(std::string_view type, const std::string &payload)
{
    if (_state != WsState::ready || !_isOpen())
        return;
    _sendFrame(type, _nextReqId(), payload);
}

// The texts are taken by value because the caller's strings may be gone while the coroutine waits.
// A lost connection surfaces as the exception the wait rethrows.
QCoro::Task<im::v1::MsgAck> WsClient::sendMessage(QString conversationId, QString clientMsgId,
                                                  int type, QString content, QStringList mentions,
                                                  QString replyTo)
{
    if (_state != WsState::ready || !_isOpen())
        throw WsDisconnectedException();
    im::v1::MsgSend send;
    auto *msg = send.mutable_msg();
    msg->set_conversationid(conversationId.toStdString());
    msg->set_clientmsgid(clientMsgId.toStdString());
    msg->set_type(type);
    msg->set_content(content.toStdString());
    msg->set_replyto(replyTo.toStdString());
    for (const auto &mention : std::as_const(mentions))
        msg->add_mentions(mention.toStdString());

    const auto requestId = _nextReqId();
    WsPending<im::v1::MsgAck> pending;
    // Registered before sending, so the answer cannot arrive unmatched. The map gets a copy of
    // `pending` while this coroutine waits on its own, which relies on copies sharing one result.
    _pendingSends.emplace(requestId, pending);
    if (!_sendFrame(wstype::msgSend, requestId, send.SerializeAsString())) {
        _pendingSends.erase(requestId);
        throw WsDisconnectedException();
    }
    QPointer<WsClient> self(this);
    auto ack = co_await pending.wait(_timing.ackTimeout);
    // An empty result is the time-out. The entry is removed so that it does not pile up; whether
    // the server handled the message remains unknown to the caller.
    if (!ack) {
        if (self)
            _pendingSends.erase(requestId);
        throw WsTimeoutException(QStringLiteral("msg.ack timeout"));
    }
    co_return std::move(*ack);
}

// Follows the same steps as sendMessage with its own map; the content of the echo is not examined,
// its arrival is the confirmation.
QCoro::Task<void> WsClient::sendRecall(QString conversationId, QString msgId)
{
    if (_state != WsState::ready || !_isOpen())
        throw WsDisconnectedException();
    im::v1::MsgRecall recall;
    recall.set_conversationid(conversationId.toStdString());
    recall.set_msgid(msgId.toStdString());

    const auto requestId = _nextReqId();
    WsPending<im::v1::MsgRecall> pending;
    _pendingRecalls.emplace(requestId, pending);
    if (!_sendFrame(wstype::msgRecall, requestId, recall.SerializeAsString())) {
        _pendingRecalls.erase(requestId);
        throw WsDisconnectedException();
    }
    QPointer<WsClient> self(this);
    auto confirmed = co_await pending.wait(_timing.ackTimeout);
    if (!confirmed) {
        if (self)
            _pendingRecalls.erase(requestId);
        throw WsTimeoutException(QStringLiteral("msg.recall timeout"));
    }
}

void WsClient::sendTyping(const QString &conversationId)
{
    im::v1::Typing typing;
    typing.set_conversationid(conversationId.toStdString());
    _sendFireAndForget(wstype::typing, typing.SerializeAsString());
}

void WsClient::sendRead(const QString &conversationId, quint64 seq)
{
    im::v1::MsgRead read;
    read.set_conversationid(conversationId.toStdString());
    read.set_seq(seq);
    _sendFireAndForget(wstype::msgRead, read.SerializeAsString());
}

void WsClient::sendCallSignal(const QString &type, const nlohmann::ordered_json &map)
{
    const auto name = type.toStdString();
    if (!isCallSignalType(name)) {
        qCWarning(lcWs) << "call signal send failed: not a call signal type" << type;
        return;
    }
    _sendFireAndForget(name, encodeJson(map));
}

// Both maps are emptied before anyone is woken, so a waiter that reacts at once cannot change the
// map being walked.
void WsClient::_failPending()
{
    auto sends = std::exchange(_pendingSends, {});
    auto recalls = std::exchange(_pendingRecalls, {});
    for (auto &[id, pending] : sends)
        pending.fail(disconnected());
    for (auto &[id, pending] : recalls)
        pending.fail(disconnected());
}

void WsClient::_ping()
{
    if (_state != WsState::ready || !_isOpen())
        return;
    _sendFrame(wstype::ping, _nextReqId(), {}); // a failure shows up as the connection's end
}

// Begins with _stopPing so that no second timer can run. The first ping leaves one full interval
// after authentication.
void WsClient::_startPing()
{
    _stopPing();
    _pingTimer = new QTimer(this);
    _pingTimer->setInterval(_timing.pingInterval);
    connect(_pingTimer, &QTimer::timeout, this, &WsClient::_ping);
    _pingTimer->start();
}

void WsClient::_stopPing()
{
    if (_pingTimer) {
        _pingTimer->stop();
        // Deleted later, not at once, since this may run beneath the timer's own timeout signal.
        _pingTimer->deleteLater();
        _pingTimer = nullptr;
    }
}

// Stores the state before emitting, so slots that ask state() see the new value. Slots may close
// or destroy the client: callers that go on afterwards must check for that.
void WsClient::_setState(WsState state)
{
    _state = state;
    Q_EMIT states(state);
}

} // namespace wexa
