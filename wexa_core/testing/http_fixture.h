#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace wexa::testing
{

// A scriptable HTTP/1.1 server on loopback for client tests. It records every request
// and answers each from a handler (when set) or from a queue of scripted answers.
class HttpFixture : public QObject
{
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                     // path and query as sent
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // When set: the Content-Length announced instead of the body's size, and the
        // connection is closed right after the body (a download cut off mid-body). A negative
        // value sends no Content-Length: the body ends when the connection closes.
        std::optional<qsizetype> announcedLength = std::nullopt;
    };
    using Handler = std::function<Response(const Request &)>;

    explicit HttpFixture(QObject *parent = nullptr);
    ~HttpFixture() override;

    QString baseUrl() const;
    void setHandler(Handler handler) { _handler = std::move(handler); }
    // Queued answers are used in order; when none is left the answer is {"code":0,"data":{}}.
    void enqueue(Response response) { _queue.push_back(std::move(response)); }
    void enqueueJson(int status, const QByteArray &body) { enqueue({status, body}); }

    const QList<Request> &requests() const { return _requests; }
    void clear() { _requests.clear(); }

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);

    QTcpServer *_server;
    Handler _handler;
    std::deque<Response> _queue;
    QList<Request> _requests;
    QHash<QTcpSocket *, QByteArray> _buffers;
};

} // namespace wexa::testing
