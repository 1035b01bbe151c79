#pragma once

#include "im/v1/envelope.pb.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocketServer>

#include <google/protobuf/message_lite.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QTcpSocket;
class QWebSocket;

namespace wexa::testing
{

// A scriptable channel server on loopback: accepts WebSockets that offer "im.v1" (others are
// closed right after the handshake), answers "auth.req" as scripted, acknowledges sends and
// confirms recalls by default, and records every envelope it receives.
class WsFixture : public QObject
{
    Q_OBJECT
public:
    enum class Auth { accept, refuse, silent };

    struct Received {
        int connection; // 1 for the first accepted connection
        im::v1::Envelope envelope;
    };

    explicit WsFixture(QObject *parent = nullptr);
    ~WsFixture() override;

    QUrl url() const; // ws://127.0.0.1:<port>/ws

    // --- script ---
    Auth auth = Auth::accept;
    int refuseCode = 10001;
    std::string refuseMessage = "token expired";
    int refuseNext = 0; // refuse this many authentications first, then follow `auth`
    std::vector<QByteArray> beforeAuthResp; // frames sent just before "auth.resp"
    std::vector<QByteArray> onConnect;      // frames sent as soon as a connection is accepted
    bool autoAck = true;                    // answer "msg.send" with "msg.ack"
    int ackDelayMs = 0;                     // answer that late
    bool confirmRecalls = true;             // echo "msg.recall" with the request id
    // Called for every envelope received after a successful authentication, after the
    // default answers.
    std::function<void(const im::v1::Envelope &)> onEnvelope;

    // --- actions on the current connection ---
    static QByteArray frame(std::string_view type, const std::string &payload,
                            const std::string &requestId = {});
    static QByteArray frame(std::string_view type, const google::protobuf::MessageLite &payload,
                            const std::string &requestId = {});
    void send(const QByteArray &binaryFrame);
    void send(std::string_view type, const google::protobuf::MessageLite &payload,
              const std::string &requestId = {});
    void sendText(const QString &text);
    void kick(const std::string &reason);
    void closeConnection(); // orderly close
    void drop();            // abort the TCP connection
    // Writes the head of a binary frame and then drops the TCP connection.
    void dropMidFrame();

    // --- records ---
    int connections() const { return _connections; }
    int acksSent() const { return _acksSent; }
    bool isConnected() const;
    QStringList subprotocols; // negotiated subprotocol of every handshake, in order
    std::vector<Received> received;
    std::vector<im::v1::Envelope> receivedOfType(std::string_view type) const;

Q_SIGNALS:
    void envelopeReceived(const im::v1::Envelope &envelope);

private:
    void _onConnection();
    void _onFrame(QWebSocket *socket, int connection, const QByteArray &data);
    void _answer(const im::v1::Envelope &envelope);

    QTcpServer _tcp;
    QWebSocketServer _server;
    QPointer<QWebSocket> _current;
    QPointer<QTcpSocket> _currentTcp;
    QPointer<QTcpSocket> _lastTcp;
    int _connections = 0;
    int _acked = 0;
    int _acksSent = 0;
};

} // namespace wexa::testing
