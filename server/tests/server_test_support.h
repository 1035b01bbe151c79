#pragma once

// Raw HTTP and channel access to a wexa-server for contract tests: what the project's own
// clients never send (malformed bodies, foreign tokens) goes through here too.
#include "im/v1/envelope.pb.h"
#include "server_process.h"

#include <QTcpSocket>
#include <QWebSocket>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wexa::servertest
{

using Json = nlohmann::ordered_json;
using im::v1::Envelope;

struct HttpAnswer {
    int status = 0;
    Json body;      // the parsed envelope, null when the body is not JSON
    QByteArray raw; // the body bytes
    int code() const { return body.is_object() ? body.value("code", -1) : -1; }
    const Json &data() const { return body["data"]; }
};

// Synchronous HTTP against the server (waits on the event loop, with a time-out).
class Api
{
public:
    explicit Api(QString baseUrl) : _base(std::move(baseUrl)) {}

    HttpAnswer call(const QByteArray &method, const QString &path,
                    const std::optional<Json> &body = std::nullopt, const std::string &token = {});
    HttpAnswer get(const QString &path, const std::string &token = {})
    {
        return call("GET", path, std::nullopt, token);
    }
    HttpAnswer post(const QString &path, const Json &body, const std::string &token = {})
    {
        return call("POST", path, body, token);
    }
    HttpAnswer put(const QString &path, const Json &body, const std::string &token = {})
    {
        return call("PUT", path, body, token);
    }
    HttpAnswer raw(const QByteArray &method, const QString &path, const QByteArray &body,
                   const QList<QPair<QByteArray, QByteArray>> &headers);
    // Moves the server clock (development mode) to real time + offset.
    void setClockOffset(qint64 offsetMs);

private:
    QString _base;
};

// One request of a batch sent all at once.
struct ParallelCall {
    QString baseUrl; // the server (node) it goes to
    QByteArray method;
    std::string path;
    std::optional<Json> body;
    std::string token;
};
// Sends every call at once (all in flight together); their answers in order.
std::vector<HttpAnswer> callAllAtOnce(const std::vector<ParallelCall> &calls);

struct Account {
    std::string id;
    std::int64_t wexaNo = 0;
    std::string phone;
    std::string password;
    std::string access;
    std::string refresh;
};

// A fresh phone number for every call within the test process.
std::string nextPhone();
// Registers a new account through the SMS code flow; fails the test on any refusal.
Account registerAccount(Api &api, const std::string &deviceId = "device-1",
                        const std::string &password = "password-123");
Account login(Api &api, const std::string &account, const std::string &password,
              const std::string &deviceId);
Json device(const std::string &id);
// A direct conversation between two accounts; returns its id.
std::string directConversation(Api &api, const Account &a, const Account &b);

// A PNG signature followed by filler: what the server's check of an image's first bytes needs.
QByteArray pngBytes(int size);

// A plain TCP connection to the server, for what HTTP clients never send (cut-short bodies,
// broken chunks, idle connections). Connected on return unless the server refused it.
std::unique_ptr<QTcpSocket> rawConnection(quint16 port);
// Waits until the server closes the connection; what it sent meanwhile.
QByteArray readUntilClosed(QTcpSocket &socket, int timeoutMs = 15000);

// A channel connection with an inbox of received envelopes.
class Channel
{
public:
    explicit Channel(const QString &wsUrl, bool offerSubprotocol = true);
    ~Channel();

    bool isOpen() const;
    // Sends auth.req and waits for auth.resp; false on an error frame or a time-out.
    bool authenticate(const std::string &token);
    // Sends one frame and returns its request id.
    std::string send(const std::string &type, const std::string &payload);
    void sendRawBinary(const QByteArray &bytes);
    void sendText(const QString &text);

    // Waits for the first envelope in the inbox that matches, removes and returns it.
    std::optional<Envelope> waitFor(const std::function<bool(const Envelope &)> &match,
                                    int timeoutMs = 10000);
    std::optional<Envelope> waitForType(const std::string &type, const std::string &requestId = {},
                                        int timeoutMs = 10000);
    bool waitClosed(int timeoutMs = 10000);
    // Envelopes of a type still in the inbox (nothing is waited for).
    int countOf(const std::string &type) const;

    // Helpers for the channel's requests.
    std::string sendMessage(const std::string &conversationId, const std::string &clientMsgId,
                            const std::string &text, int type = 1);

private:
    QWebSocket _ws;
    std::vector<Envelope> _inbox;
    bool _closed = false;
    int _counter = 0;
};

// Decodes a payload of an envelope into a message type.
template <typename T> T payloadOf(const Envelope &e)
{
    T out;
    out.ParseFromString(e.payload());
    return out;
}

} // namespace wexa::servertest
