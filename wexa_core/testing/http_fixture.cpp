/*
 * Serves scripted HTTP answers to clients on loopback, driven by socket signals. Bytes of each
 * connection collect in its own buffer until a whole request, head and body, is there; the request
 * is then answered, recorded and cut from the buffer. A handler takes precedence over the queue,
 * and the queue over the default answer.
 */
#include "http_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace wexa::testing
{

namespace
{

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

} // namespace

HttpFixture::HttpFixture(QObject *parent) : QObject(parent), _server(new QTcpServer(this))
{
    if (!_server->listen(QHostAddress::LocalHost, 0))
        qFatal("HttpFixture: cannot listen on loopback");
    connect(_server, &QTcpServer::newConnection, this, &HttpFixture::onConnection);
}

HttpFixture::~HttpFixture() = default;

QString HttpFixture::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_server->serverPort());
}

void HttpFixture::onConnection()
{
    // One newConnection signal can stand for several waiting sockets, so the loop empties the
    // list.
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Buffers are keyed by socket address, which a later socket may reuse, so the entry
            // goes together with its socket.
            _buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpFixture::onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    // Several requests may arrive on one kept-alive connection.
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        // The head is still incomplete; the bytes stay buffered until the next readyRead.
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype colon = line.indexOf(':');
            // Skips lines without a colon or with an empty name.
            if (colon <= 0)
                continue;
            // Keep trailing spaces of values: tests check headers byte for byte.
            QByteArray value = line.mid(colon + 1);
            while (value.startsWith(' '))
                value.remove(0, 1);
            request.headers.insert(line.left(colon).trimmed().toLower(), value);
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // Nothing has been consumed yet, so the request is parsed again from its start when more
        // arrives. With headEnd = 100 and a length of 5, 109 bytes are needed; the 4 are the blank
        // line's.
        if (buffer.size() < headEnd + 4 + length)
            return;
        request.body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);

        Response response;
        if (_handler) {
            response = _handler(request);
        } else if (!_queue.empty()) {
            response = _queue.front();
            _queue.pop_front();
        } else {
            response.body = R"({"code":0,"data":{}})";
        }
        // Added after the handler has run, so a handler that looks at requests() finds only
        // earlier ones.
        _requests.append(request);

        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                         reasonOf(response.status) + "\r\n";
        out += "Content-Type: " + response.contentType + "\r\n";
        const qsizetype announced = response.announcedLength.value_or(response.body.size());
        if (announced >= 0)
            out += "Content-Length: " + QByteArray::number(announced) + "\r\n\r\n";
        else
            out += "Connection: close\r\n\r\n"; // the body ends with the connection
        out += response.body;
        socket->write(out);
        // The return must follow at once: disconnecting may emit disconnected, whose slot removes
        // the entry that buffer refers to.
        if (response.announcedLength) {
            socket->disconnectFromHost(); // after the written bytes are sent
            return;
        }
    }
}

} // namespace wexa::testing
