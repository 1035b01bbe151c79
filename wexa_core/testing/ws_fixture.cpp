/*
 * Plays the server side of a WebSocket channel under the control of a test. Each TCP connection is
 * accepted by _tcp and handed to _server for the handshake; _onConnection() makes the new socket
 * the current one, and _onFrame() decodes, records and announces every envelope before it answers.
 * Authentication is handled there, other types go to _answer() and then to onEnvelope. The sending
 * and closing methods act on the current connection and do nothing without one.
 */
#include "ws_fixture.h"

#include "im/v1/auth.pb.h"
#include "im/v1/error.pb.h"
#include "im/v1/message.pb.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace wexa::testing
{

WsFixture::WsFixture(QObject *parent)
    : QObject(parent), _server(QStringLiteral("wexa-test"), QWebSocketServer::NonSecureMode)
{
    _server.setSupportedSubprotocols({QStringLiteral("im.v1")});
    // Own TCP listener, so that the raw socket stays reachable for mid-frame drops.
    connect(&_tcp, &QTcpServer::newConnection, this, [this] {
        while (auto *tcp = _tcp.nextPendingConnection()) {
            // Noted before the handshake starts, because _onConnection() takes the latest TCP
            // socket as the transport of the new WebSocket. The pairing holds as long as
            // handshakes do not overlap.
            _lastTcp = tcp;
            _server.handleConnection(tcp);
        }
    });
    connect(&_server, &QWebSocketServer::newConnection, this, &WsFixture::_onConnection);
    if (!_tcp.listen(QHostAddress::LocalHost, 0))
        qFatal("ws fixture cannot listen");
}

WsFixture::~WsFixture()
{
    if (_current)
        _current->abort();
}

QUrl WsFixture::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(_tcp.serverPort()));
}

void WsFixture::_onConnection()
{
    while (auto *socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        subprotocols << socket->subprotocol();
        // A refused socket appears in subprotocols but gets no connection number and does not
        // replace the current one.
        if (socket->subprotocol() != QLatin1String("im.v1")) {
            socket->close(QWebSocketProtocol::CloseCodeProtocolError);
            continue;
        }
        const int connection = ++_connections;
        _current = socket;
        _currentTcp = _lastTcp;
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket, connection](const QByteArray &data) {
                    _onFrame(socket, connection, data);
                });
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        for (const auto &f : onConnect)
            send(f);
    }
}

void WsFixture::_onFrame(QWebSocket *socket, int connection, const QByteArray &data)
{
    im::v1::Envelope envelope;
    if (!envelope.ParseFromArray(data.constData(), static_cast<int>(data.size())))
        qFatal("ws fixture received an undecodable envelope");
    received.push_back({connection, envelope});
    Q_EMIT envelopeReceived(envelope);
    // Frames from an older connection are recorded and signalled but not answered, since send()
    // would write to the newer one.
    if (socket != _current)
        return;
    if (envelope.type() == "auth.req") {
        // The counter goes before the auth setting. With refuseNext = 2 and Auth::accept, the
        // first two requests get "error" and the third gets "auth.resp". Under Auth::silent, once
        // the counter is 0, nothing is sent.
        const bool refuse = refuseNext > 0 || auth == Auth::refuse;
        if (refuseNext > 0)
            --refuseNext;
        if (refuse) {
            im::v1::Error error;
            error.set_code(refuseCode);
            error.set_msg(refuseMessage);
            error.set_requestid(envelope.requestid());
            send("error", error, envelope.requestid());
        } else if (auth == Auth::accept) {
            for (const auto &f : beforeAuthResp)
                send(f);
            im::v1::AuthResponse response;
            response.set_userid("u1");
            response.set_wexano(100001);
            response.set_sessionid("s" + std::to_string(connection));
            response.set_serverts(QDateTime::currentMSecsSinceEpoch());
            send("auth.resp", response, envelope.requestid());
        }
        return;
    }
    _answer(envelope);
    if (onEnvelope)
        onEnvelope(envelope);
}

void WsFixture::_answer(const im::v1::Envelope &envelope)
{
    if (envelope.type() == "msg.send" && autoAck) {
        im::v1::MsgSend request;
        request.ParseFromString(envelope.payload());
        im::v1::MsgAck ack;
        ack.set_clientmsgid(request.msg().clientmsgid());
        // Numbered on receipt, not when the ack leaves: the first send gets "m1" with seq 1, the
        // second "m2" with seq 2. A send whose ack is dropped below still uses up its number, so
        // _acksSent can be lower than _acked.
        ack.set_msgid("m" + std::to_string(++_acked));
        ack.set_seq(static_cast<quint64>(_acked));
        ack.set_serverts(QDateTime::currentMSecsSinceEpoch());
        const auto f = frame("msg.ack", ack, envelope.requestid());
        QPointer<QWebSocket> socket = _current;
        // Even a delay of 0 sends the ack from a later pass of the event loop, so onEnvelope is
        // called for this envelope first.
        QTimer::singleShot(ackDelayMs, this, [this, socket, f] {
            // The connection may have been lost or replaced during the delay; an ack for the old
            // one must not reach the new one.
            if (socket && socket == _current) {
                send(f);
                ++_acksSent;
            }
        });
    } else if (envelope.type() == "msg.recall" && confirmRecalls) {
        im::v1::MsgRecall recall;
        // The client's own fields are echoed unchanged; only the operator and the time are set
        // here.
        recall.ParseFromString(envelope.payload());
        recall.set_operatorid("u1");
        recall.set_ts(QDateTime::currentMSecsSinceEpoch());
        send("msg.recall", recall, envelope.requestid());
    }
}

QByteArray WsFixture::frame(std::string_view type, const std::string &payload,
                            const std::string &requestId)
{
    im::v1::Envelope envelope;
    envelope.set_ver(1);
    envelope.set_type(std::string(type));
    envelope.set_requestid(requestId);
    envelope.set_ts(QDateTime::currentMSecsSinceEpoch());
    envelope.set_payload(payload);
    const auto bytes = envelope.SerializeAsString();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QByteArray WsFixture::frame(std::string_view type, const google::protobuf::MessageLite &payload,
                            const std::string &requestId)
{
    return frame(type, payload.SerializeAsString(), requestId);
}

void WsFixture::send(const QByteArray &binaryFrame)
{
    if (_current)
        _current->sendBinaryMessage(binaryFrame);
}

void WsFixture::send(std::string_view type, const google::protobuf::MessageLite &payload,
                     const std::string &requestId)
{
    send(frame(type, payload, requestId));
}

void WsFixture::sendText(const QString &text)
{
    if (_current)
        _current->sendTextMessage(text);
}

void WsFixture::kick(const std::string &reason)
{
    im::v1::Kick kick;
    kick.set_reason(reason);
    send("kick", kick);
}

void WsFixture::closeConnection()
{
    if (_current)
        _current->close();
}

void WsFixture::drop()
{
    if (_current)
        _current->abort();
}

void WsFixture::dropMidFrame()
{
    if (!_current || !_currentTcp)
        return;
    // FIN + binary opcode, unmasked, 100 payload bytes announced, 10 sent.
    QByteArray head("\x82\x64", 2);
    head.append(QByteArray(10, 'x'));
    // Written to the TCP socket directly, since QWebSocket would only send whole frames. flush()
    // comes before abort(), which discards data still buffered, so that the 12 bytes can get out.
    _currentTcp->write(head);
    _currentTcp->flush();
    _currentTcp->abort();
}

bool WsFixture::isConnected() const
{
    return _current && _current->state() == QAbstractSocket::ConnectedState;
}

std::vector<im::v1::Envelope> WsFixture::receivedOfType(std::string_view type) const
{
    std::vector<im::v1::Envelope> out;
    for (const auto &r : received)
        if (r.envelope.type() == type)
            out.push_back(r.envelope);
    return out;
}

} // namespace wexa::testing
