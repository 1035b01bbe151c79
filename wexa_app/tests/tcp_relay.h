#pragma once

// A relay between a client and a real wexa-server on loopback, for tests that need a given
// order of events: it can hold requests or their answers until released, take the client
// offline, and change the channel's frames from the server. Without any of that it passes
// bytes through unchanged.

#include "im/v1/envelope.pb.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

namespace wexa::testing
{

class TcpRelay
{
public:
    explicit TcpRelay(quint16 upstreamPort) : _upstreamPort(upstreamPort)
    {
        _listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_listener, &QTcpServer::newConnection, &_listener,
                         [this] { _onConnection(); });
    }
    ~TcpRelay()
    {
        for (const auto &link : _links) {
            _close(*link);
            // No handler may run once the relay is going.
            if (link->client)
                link->client->disconnect();
            if (link->server)
                link->server->disconnect();
        }
    }
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    // "http://127.0.0.1:<port>": REST and the channel ("/ws") both pass here.
    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(_listener.serverPort());
    }

    // Offline: every connection is dropped and new ones are closed at once.
    void setOnline(bool online)
    {
        _online = online;
        if (!online) {
            // By index: closing runs handlers, and nothing may invalidate the walk.
            for (size_t i = 0; i < _links.size(); ++i)
                _close(*_links[i]);
        }
    }

    // Requests whose target starts with prefix wait (with everything after them on their
    // connection) until release().
    void holdRequests(const QByteArray &prefix) { _holdRequests.push_back(prefix); }
    // Requests whose target starts with prefix go through; their answers wait until release().
    void holdAnswers(const QByteArray &prefix) { _holdAnswers.push_back(prefix); }
    // Requests or answers held at the moment.
    int held() const
    {
        int n = 0;
        for (const auto &link : _links)
            n += (link->requestHeld ? 1 : 0) + (!link->heldAnswer.isEmpty() ? 1 : 0);
        return n;
    }
    // Stops holding and sends everything held, in order.
    void release()
    {
        _holdRequests.clear();
        _holdAnswers.clear();
        for (const auto &link : _links) {
            if (link->dead)
                continue;
            link->answerHeld = false;
            if (!link->heldAnswer.isEmpty())
                link->client->write(std::exchange(link->heldAnswer, {}));
            if (link->requestHeld) {
                link->requestHeld = false;
                _toServer(*link, std::exchange(link->heldRequests, {}));
            }
        }
    }

    // Sees every binary channel frame from the server; returns true when it changed the
    // envelope, which is then sent instead.
    std::function<bool(im::v1::Envelope &)> onServerEnvelope;

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        bool dead = false;
        QByteArray fromClient; // HTTP bytes not yet parsed into a whole request
        QByteArray unsent;     // for the server, before it accepted the connection
        bool requestHeld = false;
        QByteArray heldRequests;
        bool answerHeld = false;
        QByteArray heldAnswer;
        bool channel = false;      // the client asked for a WebSocket
        bool clientRaw = false;    // after the upgrade request: bytes pass as they come
        bool serverFrames = false; // past the server's 101 answer: frames
        QByteArray fromServer;
    };

    static bool startsWithAny(const QByteArray &target, const std::vector<QByteArray> &prefixes)
    {
        for (const QByteArray &prefix : prefixes) {
            if (target.startsWith(prefix))
                return true;
        }
        return false;
    }

    void _onConnection()
    {
        while (QTcpSocket *socket = _listener.nextPendingConnection()) {
            if (!_online) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            auto link = std::make_shared<Link>();
            link->client = socket;
            link->server = new QTcpSocket(socket);
            _links.push_back(link);
            Link *raw = link.get();
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, raw] { _onClientBytes(*raw, raw->client->readAll()); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, raw] {
                if (raw->server)
                    raw->server->disconnectFromHost();
                _forget(raw);
            });
            QObject::connect(link->server, &QTcpSocket::connected, socket, [raw] {
                if (!raw->unsent.isEmpty())
                    raw->server->write(std::exchange(raw->unsent, {}));
            });
            QObject::connect(link->server, &QTcpSocket::readyRead, socket,
                             [this, raw] { _onServerBytes(*raw, raw->server->readAll()); });
            QObject::connect(link->server, &QTcpSocket::disconnected, socket, [raw] {
                if (raw->client && raw->heldAnswer.isEmpty())
                    raw->client->disconnectFromHost();
            });
            link->server->connectToHost(QHostAddress::LocalHost, _upstreamPort);
        }
    }

    // Links stay allocated for the relay's life: their sockets' handlers point at them.
    static void _forget(Link *raw)
    {
        raw->dead = true;
        raw->requestHeld = false;
        raw->heldRequests.clear();
        raw->heldAnswer.clear();
        if (raw->client)
            raw->client->deleteLater();
    }

    static void _close(Link &link)
    {
        if (link.dead)
            return;
        link.dead = true;
        if (link.server)
            link.server->abort();
        if (link.client) {
            link.client->abort();
            link.client->deleteLater();
        }
    }

    void _toServer(Link &link, const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        if (link.server && link.server->state() == QAbstractSocket::ConnectedState)
            link.server->write(bytes);
        else
            link.unsent += bytes;
    }

    void _onClientBytes(Link &link, const QByteArray &bytes)
    {
        if (link.clientRaw) {
            _toServer(link, bytes);
            return;
        }
        link.fromClient += bytes;
        while (!link.clientRaw) {
            const qsizetype headEnd = link.fromClient.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = link.fromClient.left(headEnd);
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n')) {
                const QByteArray lower = line.trimmed().toLower();
                if (lower.startsWith("content-length:"))
                    length = lower.mid(15).trimmed().toLongLong();
                if (lower.startsWith("upgrade:") && lower.contains("websocket"))
                    link.channel = true;
            }
            const qsizetype total = headEnd + 4 + length;
            if (link.fromClient.size() < total)
                return;
            const QByteArray request = link.fromClient.left(total);
            link.fromClient.remove(0, total);
            const QList<QByteArray> words = head.left(head.indexOf('\r')).split(' ');
            const QByteArray target = words.size() > 1 ? words[1] : QByteArray();
            if (link.requestHeld) {
                link.heldRequests += request;
            } else if (startsWithAny(target, _holdRequests)) {
                link.requestHeld = true;
                link.heldRequests = request;
            } else {
                if (startsWithAny(target, _holdAnswers))
                    link.answerHeld = true;
                _toServer(link, request);
            }
            if (link.channel) {
                link.clientRaw = true;
                const QByteArray rest = std::exchange(link.fromClient, {});
                if (link.requestHeld)
                    link.heldRequests += rest;
                else
                    _toServer(link, rest);
            }
        }
    }

    void _onServerBytes(Link &link, const QByteArray &bytes)
    {
        if (!link.client)
            return;
        if (link.answerHeld) {
            link.heldAnswer += bytes;
            return;
        }
        if (!link.channel) {
            link.client->write(bytes);
            return;
        }
        link.fromServer += bytes;
        if (!link.serverFrames) {
            const qsizetype headEnd = link.fromServer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            link.client->write(link.fromServer.left(headEnd + 4));
            link.fromServer.remove(0, headEnd + 4);
            link.serverFrames = true;
        }
        _passFrames(link);
    }

    // Passes whole WebSocket frames on, changing complete binary ones when asked to.
    void _passFrames(Link &link)
    {
        QByteArray &data = link.fromServer;
        while (data.size() >= 2) {
            const auto b0 = static_cast<quint8>(data[0]);
            const auto b1 = static_cast<quint8>(data[1]);
            qsizetype pos = 2;
            quint64 length = b1 & 0x7f;
            if (length == 126) {
                if (data.size() < 4)
                    return;
                length = (quint64(quint8(data[2])) << 8) | quint8(data[3]);
                pos = 4;
            } else if (length == 127) {
                if (data.size() < 10)
                    return;
                length = 0;
                for (int i = 2; i < 10; ++i)
                    length = (length << 8) | quint8(data[i]);
                pos = 10;
            }
            const bool masked = (b1 & 0x80) != 0;
            if (masked)
                pos += 4;
            if (quint64(data.size()) < quint64(pos) + length)
                return;
            const qsizetype total = pos + qsizetype(length);
            const bool binaryWhole = (b0 & 0x80) && (b0 & 0x0f) == 2 && !masked;
            im::v1::Envelope envelope;
            if (binaryWhole && onServerEnvelope &&
                envelope.ParseFromArray(data.constData() + pos, int(length)) &&
                onServerEnvelope(envelope)) {
                const std::string payload = envelope.SerializeAsString();
                link.client->write(frameOf(payload));
            } else {
                link.client->write(data.left(total));
            }
            data.remove(0, total);
        }
    }

    static QByteArray frameOf(const std::string &payload)
    {
        QByteArray frame;
        frame.append(char(0x82));
        const quint64 n = payload.size();
        if (n < 126) {
            frame.append(char(n));
        } else if (n < 65536) {
            frame.append(char(126));
            frame.append(char((n >> 8) & 0xff));
            frame.append(char(n & 0xff));
        } else {
            frame.append(char(127));
            for (int shift = 56; shift >= 0; shift -= 8)
                frame.append(char((n >> shift) & 0xff));
        }
        frame.append(payload.data(), qsizetype(payload.size()));
        return frame;
    }

    // Declared before the listener, which owns the sockets: their handlers use these while
    // the listener deletes them.
    quint16 _upstreamPort;
    bool _online = true;
    std::vector<QByteArray> _holdRequests;
    std::vector<QByteArray> _holdAnswers;
    std::vector<std::shared_ptr<Link>> _links;
    QTcpServer _listener;
};

} // namespace wexa::testing
