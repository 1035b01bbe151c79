/*
 * Drives a running server from tests over HTTP, raw TCP and WebSocket. HTTP calls start on one
 * shared network manager and are collected by finish(), which waits while events are processed;
 * account helpers build on them and return the tokens later calls need. A Channel gathers incoming
 * envelopes in an inbox as signals arrive, and its wait methods take matching ones out. Helpers
 * that return a value record a test failure and carry on, so callers may receive empty results.
 */
#include "server_test_support.h"

#include "run_task.h"

#include "im/v1/auth.pb.h"
#include "im/v1/message.pb.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocketHandshakeOptions>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <unistd.h>

namespace wexa::servertest
{

namespace
{
HttpAnswer finish(QNetworkReply *reply)
{
    // The reply advances only while events are processed, so this must not become a plain sleep.
    // After 30 seconds the request is aborted and the test marked failed, but an answer is still
    // returned.
    const bool done = wexa::testing::waitUntil([reply] { return reply->isFinished(); }, 30000);
    HttpAnswer answer;
    if (!done) {
        reply->abort();
        ADD_FAILURE() << "HTTP request timed out";
    }
    // Without a response the attribute is empty and the status becomes 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.raw = reply->readAll();
    answer.body = Json::parse(answer.raw.toStdString(), nullptr, false);
    // A body that is not JSON becomes null instead of a discarded value; the original bytes remain
    // in raw.
    if (answer.body.is_discarded())
        answer.body = nullptr;
    // Deletion is left to the event loop, as Qt advises for replies, so the object is not
    // destroyed while its own signals may still be in progress.
    reply->deleteLater();
    return answer;
}

QNetworkAccessManager &manager()
{
    // Created on first use and shared by the HTTP helpers, so their requests can reuse open
    // connections.
    static QNetworkAccessManager instance;
    return instance;
}
} // namespace

HttpAnswer Api::call(const QByteArray &method, const QString &path, const std::optional<Json> &body,
                     const std::string &token)
{
    QNetworkRequest request(QUrl(_base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.empty())
        request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(token));
    // Without a body the request still carries the JSON content type, with zero bytes of content.
    const QByteArray bytes = body ? QByteArray::fromStdString(body->dump()) : QByteArray();
    return finish(manager().sendCustomRequest(request, method, bytes));
}

HttpAnswer Api::raw(const QByteArray &method, const QString &path, const QByteArray &body,
                    const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // Sets only the headers it is given, neither content type nor token, so tests can send
    // malformed or unauthenticated requests.
    QNetworkRequest request(QUrl(_base + path));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return finish(manager().sendCustomRequest(request, method, body));
}

std::vector<HttpAnswer> callAllAtOnce(const std::vector<ParallelCall> &calls)
{
    // Every request is started before the first wait, so they can overlap on the server. Answers
    // are collected in the order of the calls, whichever finishes first.
    std::vector<QNetworkReply *> replies;
    for (const auto &c : calls) {
        QNetworkRequest request(QUrl(c.baseUrl + QString::fromStdString(c.path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!c.token.empty())
            request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(c.token));
        const QByteArray body = c.body ? QByteArray::fromStdString(c.body->dump()) : "";
        replies.push_back(manager().sendCustomRequest(request, c.method, body));
    }
    std::vector<HttpAnswer> answers;
    for (auto *reply : replies)
        answers.push_back(finish(reply));
    return answers;
}

void Api::setClockOffset(qint64 offsetMs)
{
    // ASSERT returns from the function it stands in and needs a void one; the calling test
    // continues unless it checks for the failure itself.
    const auto answer = post("/v1/dev/clock", Json{{"offset_ms", offsetMs}});
    ASSERT_EQ(answer.code(), 0) << answer.raw.toStdString();
}

std::string nextPhone()
{
    // Unique across test processes that share nothing but the clock and the pid.
    static std::atomic<int> counter{0};
    // The remainder fits eight digits, so with the prefix the number has eleven and passes
    // isPhone. Pid 1000 with counter 0 gives 131000, padded to 00131000.
    const int n = (static_cast<int>(::getpid()) * 131 + counter++) % 100000000;
    char text[16];
    std::snprintf(text, sizeof text, "139%08d", n);
    return text;
}

QByteArray pngBytes(int size)
{
    // Only the eight-byte signature is real PNG; the rest is a repeatable filler, starting with 8
    // * 7 = 56. A size below 8 cuts the signature short.
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    while (bytes.size() < size)
        bytes.append(static_cast<char>(bytes.size() * 7));
    bytes.truncate(size);
    return bytes;
}

std::unique_ptr<QTcpSocket> rawConnection(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    wexa::testing::waitUntil(
        [&] {
            // A refused connection returns to UnconnectedState and ends the wait early. The socket
            // is returned either way, so callers have to check its state.
            return socket->state() == QAbstractSocket::ConnectedState ||
                   socket->state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    return socket;
}

QByteArray readUntilClosed(QTcpSocket &socket, int timeoutMs)
{
    QByteArray received;
    wexa::testing::waitUntil(
        [&] {
            // Reads on every poll, and once more after the wait for bytes that came with the
            // close. On a timeout the partial data is returned, and only the socket's state tells
            // the difference.
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    received += socket.readAll();
    return received;
}

Json device(const std::string &id)
{
    return Json{{"device_id", id},
                {"platform", "windows"},
                {"name", "Wexa Client"},
                {"app_version", "0.4.0-m3"}};
}

Account registerAccount(Api &api, const std::string &deviceId, const std::string &password)
{
    Account account;
    account.phone = nextPhone();
    account.password = password;
    const auto sent = api.post("/v1/auth/register/send", Json{{"phone", account.phone}});
    EXPECT_EQ(sent.code(), 0) << sent.raw.toStdString();
    // On failure the account holds just the phone and password; id and tokens stay empty.
    if (sent.code() != 0)
        return account;
    // Registration takes its code from the dev_code field of the send answer, so it needs a server
    // that returns the code there. Without it an empty code is sent.
    const auto code = sent.data().value("dev_code", std::string());
    const auto reg = api.post("/v1/auth/register", Json{{"account", account.phone},
                                                        {"password", password},
                                                        {"code", code},
                                                        {"device", device(deviceId)}});
    EXPECT_EQ(reg.code(), 0) << reg.raw.toStdString();
    if (reg.code() != 0)
        return account;
    account.id = reg.data()["user"]["id"].get<std::string>();
    account.wexaNo = reg.data()["user"]["wexa_no"].get<std::int64_t>();
    account.access = reg.data()["access"].get<std::string>();
    account.refresh = reg.data()["refresh"].get<std::string>();
    return account;
}

Account login(Api &api, const std::string &name, const std::string &password,
              const std::string &deviceId)
{
    const auto answer =
        api.post("/v1/auth/login",
                 Json{{"account", name}, {"password", password}, {"device", device(deviceId)}});
    EXPECT_EQ(answer.code(), 0) << answer.raw.toStdString();
    Account account;
    // Unlike registerAccount, a failed login returns an account with nothing filled in, not even
    // the password.
    if (answer.code() != 0)
        return account;
    account.id = answer.data()["user"]["id"].get<std::string>();
    account.wexaNo = answer.data()["user"]["wexa_no"].get<std::int64_t>();
    account.phone = answer.data()["user"]["account"].get<std::string>();
    account.password = password;
    account.access = answer.data()["access"].get<std::string>();
    account.refresh = answer.data()["refresh"].get<std::string>();
    return account;
}

std::string directConversation(Api &api, const Account &a, const Account &b)
{
    // The conversation is opened with a's token and names b as the peer; a failure yields an empty
    // id.
    const auto answer =
        api.post("/v1/conversations", Json{{"type", "direct"}, {"peer_id", b.id}}, a.access);
    EXPECT_EQ(answer.code(), 0) << answer.raw.toStdString();
    return answer.code() == 0 ? answer.data()["id"].get<std::string>() : std::string();
}

Channel::Channel(const QString &wsUrl, bool offerSubprotocol)
{
    // Handlers are connected before open() so that no early message or failure is missed. Frames
    // that do not parse as an Envelope are dropped without a trace in the inbox.
    QObject::connect(&_ws, &QWebSocket::binaryMessageReceived, &_ws,
                     [this](const QByteArray &bytes) {
                         Envelope e;
                         if (e.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size())))
                             _inbox.push_back(std::move(e));
                     });
    QObject::connect(&_ws, &QWebSocket::disconnected, &_ws, [this] { _closed = true; });
    // QWebSocket names both a getter and a signal error, so the overload has to be picked
    // explicitly.
    QObject::connect(&_ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &_ws,
                     [this] {
                         // A failed handshake may never emit disconnected; marking it closed here
                         // ends the constructor's wait at once. An error on a live connection does
                         // not count as closed.
                         if (_ws.state() != QAbstractSocket::ConnectedState)
                             _closed = true;
                     });
    QWebSocketHandshakeOptions options;
    if (offerSubprotocol)
        options.setSubprotocols({QStringLiteral("im.v1")});
    _ws.open(QNetworkRequest(QUrl(wsUrl)), options);
    // Returns on connection, failure or after ten seconds, so tests must ask isOpen().
    wexa::testing::waitUntil(
        [this] { return _ws.state() == QAbstractSocket::ConnectedState || _closed; }, 10000);
}

Channel::~Channel()
{
    // abort() drops the connection at once, without waiting for a closing handshake.
    _ws.abort();
}

bool Channel::isOpen() const
{
    return _ws.state() == QAbstractSocket::ConnectedState && !_closed;
}

std::string Channel::send(const std::string &type, const std::string &payload)
{
    Envelope e;
    e.set_ver(1);
    e.set_type(type);
    // Ids run t1, t2 and so on within one channel. The returned id can be passed to waitForType to
    // find the matching answer.
    e.set_requestid("t" + std::to_string(++_counter));
    e.set_ts(std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count());
    e.set_payload(payload);
    sendRawBinary(QByteArray::fromStdString(e.SerializeAsString()));
    return e.requestid();
}

void Channel::sendRawBinary(const QByteArray &bytes)
{
    // Bypasses the envelope, so tests can send bytes the server cannot parse.
    _ws.sendBinaryMessage(bytes);
}

void Channel::sendText(const QString &text)
{
    _ws.sendTextMessage(text);
}

bool Channel::authenticate(const std::string &token)
{
    im::v1::AuthRequest request;
    request.set_accesstoken(token);
    request.set_deviceid("test-device");
    request.set_platform("windows");
    request.set_appversion("0.4.0-m3");
    send("auth.req", request.SerializeAsString());
    // Accepting an error envelope as well makes a refused token fail at once instead of running
    // into the timeout. The match is by type only, not by request id.
    const auto answer =
        waitFor([](const Envelope &e) { return e.type() == "auth.resp" || e.type() == "error"; });
    return answer && answer->type() == "auth.resp";
}

std::optional<Envelope> Channel::waitFor(const std::function<bool(const Envelope &)> &match,
                                         int timeoutMs)
{
    std::optional<Envelope> found;
    wexa::testing::waitUntil(
        [&] {
            // waitUntil asks once more after the loop: take one envelope only.
            if (found)
                return true;
            // Searches from the oldest envelope and removes only the match; skipped ones stay for
            // later waits, so tests may wait for types in an order other than arrival. A timeout
            // gives an empty result.
            for (auto it = _inbox.begin(); it != _inbox.end(); ++it) {
                if (match(*it)) {
                    found = std::move(*it);
                    // erase() invalidates the iterator, so the loop must be left right after it.
                    _inbox.erase(it);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

std::optional<Envelope> Channel::waitForType(const std::string &type, const std::string &requestId,
                                             int timeoutMs)
{
    return waitFor(
        [&](const Envelope &e) {
            // An empty requestId matches envelopes with any id, which suits messages the server
            // pushes unasked.
            return e.type() == type && (requestId.empty() || e.requestid() == requestId);
        },
        timeoutMs);
}

bool Channel::waitClosed(int timeoutMs)
{
    return wexa::testing::waitUntil([this] { return _closed; }, timeoutMs);
}

int Channel::countOf(const std::string &type) const
{
    // Counts what is in the inbox now: envelopes already taken by a wait are not included, and no
    // events are processed, so wait for the expected traffic first.
    int n = 0;
    for (const auto &e : _inbox)
        n += e.type() == type;
    return n;
}

std::string Channel::sendMessage(const std::string &conversationId, const std::string &clientMsgId,
                                 const std::string &text, int type)
{
    im::v1::MsgSend send;
    auto *msg = send.mutable_msg();
    msg->set_conversationid(conversationId);
    msg->set_clientmsgid(clientMsgId);
    msg->set_type(type);
    // The content is itself JSON text inside the protobuf message, such as {"text":"hi"}. The
    // caller supplies clientMsgId, so a test can send the same one twice.
    msg->set_content(nlohmann::json{{"text", text}}.dump());
    // The local variable send hides the method, hence this->.
    return this->send("msg.send", send.SerializeAsString());
}

} // namespace wexa::servertest
