#pragma once

#include "ws_frame.h"
#include "ws_pending.h"
#include "ws_state.h"
#include "ws_timing.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class QTimer;
class QWebSocket;

namespace wexa
{

// The signed-in session's real-time channel: one WebSocket (subprotocol "im.v1") carrying
// Envelope frames. Connects, authenticates with a token from the provider, pings every
// 25 s, reconnects with back-off after any failure, matches answers to waiting requests
// and publishes every server event on a signal of its own (no replay).
//
// Errors of the calls: WsDisconnectedException (not ready, or the connection ended),
// ApiException (the server's "error" answer), WsTimeoutException ("msg.ack timeout",
// "msg.recall timeout"). Used on the thread that owns it; one client per session, started
// once and closed once.
class WsClient : public QObject
{
    Q_OBJECT
public:
    // Waits for and returns the access token to authenticate with; asked on every attempt.
    using TokenProvider = std::function<QCoro::Task<QString>()>;

    WsClient(QString deviceId, QUrl url, TokenProvider accessToken,
             WsTiming timing = WsTiming::standard(), QObject *parent = nullptr);
    ~WsClient() override;

    WsState state() const { return _state; }
    const QUrl &url() const { return _url; }

    // Runs the connection loop in the background; returns at once. Does nothing while
    // running or after close().
    void start();
    // Stops for good: fails every waiting request with WsDisconnectedException, reports
    // `closed`, then closes the WebSocket (the task waits for that; awaiting is optional).
    QCoro::Task<void> close();

    // "msg.send"; waits at most the ack time-out for the server's MsgAck.
    QCoro::Task<im::v1::MsgAck> sendMessage(QString conversationId, QString clientMsgId, int type,
                                            QString content, QStringList mentions = {},
                                            QString replyTo = {});
    // "msg.recall"; waits until the server echoes "msg.recall" with the same request id.
    QCoro::Task<void> sendRecall(QString conversationId, QString msgId);

    // Fire-and-forget frames: sent only when ready, otherwise dropped without a word.
    void sendTyping(const QString &conversationId);
    void sendRead(const QString &conversationId, quint64 seq);
    // type: "call.invite", "call.answer", "call.ice", "call.reject" or "call.hangup";
    // payload: the map as UTF-8 JSON. Other types are not sent.
    void sendCallSignal(const QString &type, const nlohmann::ordered_json &map);

Q_SIGNALS:
    void states(wexa::WsState state);
    void pushes(const im::v1::MsgPush &push);
    void reads(const im::v1::MsgRead &read);
    void recalls(const im::v1::MsgRecall &recall);
    void typings(const im::v1::Typing &typing);
    void presences(const im::v1::Presence &presence);
    // The frame's JSON object plus "type" and "request_id" of its envelope.
    void callEvents(const nlohmann::ordered_json &event);
    void updatePushes(const nlohmann::ordered_json &update);
    // The server ended the connection with a "kick" frame; the client still reconnects as
    // after any other end, but the owner may want to check its session at once.
    void kicked(const QString &reason);

private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;

    QCoro::Task<void> _run();
    // How one connection ended (a task cannot carry an exception_ptr as its value).
    struct Ended {
        std::exception_ptr error;
    };
    QCoro::Task<Ended> _connectOnce();
    QCoro::Task<void> _authenticate(ConnectionPtr conn);
    static QCoro::Task<void> _closeSocket(QPointer<QWebSocket> socket);
    void _end(const ConnectionPtr &conn, std::exception_ptr error);

    void _onFrame(const ConnectionPtr &conn, const QByteArray &data);
    void _onAuthFrame(const ConnectionPtr &conn, const im::v1::Envelope &envelope);
    void _dispatch(const ConnectionPtr &conn, const im::v1::Envelope &envelope);

    std::string _nextReqId();
    bool _isOpen() const;
    bool _sendFrame(std::string_view type, const std::string &requestId,
                    const std::string &payload);
    void _sendFireAndForget(std::string_view type, const std::string &payload);
    void _failPending();
    void _ping();
    void _startPing();
    void _stopPing();
    void _setState(WsState state);

    QString _deviceId;
    QUrl _url;
    TokenProvider _accessToken;
    WsTiming _timing;

    ConnectionPtr _conn;
    QTimer *_pingTimer = nullptr;
    int _attempt = 0;
    qint64 _requestCounter = 0;
    bool _stopped = true;
    bool _closed = false;
    WsState _state = WsState::idle;
    std::unordered_map<std::string, WsPending<im::v1::MsgAck>> _pendingSends;
    std::unordered_map<std::string, WsPending<im::v1::MsgRecall>> _pendingRecalls;
};

} // namespace wexa
