/*
 * Sends JSON and media requests to one base URL and turns the replies into data or exceptions.
 * JSON calls pass through _send(), which makes one attempt with _sendOnce(). If the server refuses
 * with code 10001, _freshToken() awaits the installed refresher and the request is repeated once
 * with the new token. Uploads and downloads wrap _uploadOnce() and _getBytes() in the same way.
 * The refresher has to be set beforehand; without it the refusal goes straight to the caller.
 */
#include "rest_client.h"

#include "network_error_text.h"

#include "path_segment.h"
#include "rest_envelope.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

Q_LOGGING_CATEGORY(lcNet, "wexa.net")

namespace wexa
{

namespace
{

// Frees a reply through the event loop. A coroutine can be resumed from the reply's own finished
// signal, and deleting the sender at that point would pull it away while it is still emitting.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Failures of the transport itself, as opposed to the errors Qt derives from an HTTP status.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // The range takes in the connection and proxy errors, which Qt numbers below
    // ContentAccessDenied. ConnectionRefusedError counts as transport, while ContentNotFoundError
    // doesn't, so the body of a 404 is still read for its error code.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure;
}

// The HTTP status of a finished reply. NetworkException when no HTTP answer arrived, or when
// the transport failed during the body (a dropped connection leaves it incomplete).
int statusOf(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportError(reply->error()))
        throw NetworkException(networkErrorText(reply->error()));
    return status.toInt();
}

} // namespace

RestClient::RestClient(QString baseUrl, QObject *parent)
    : QObject(parent), _baseUrl(std::move(baseUrl)), _http(new QNetworkAccessManager(this))
{
}

RestClient::~RestClient() = default;

Json RestClient::_readEnvelope(QNetworkReply *reply)
{
    // The status check comes first because it throws on a broken transfer, so a truncated body is
    // never parsed.
    const int status = statusOf(reply);
    return readEnvelope(status, reply->readAll());
}

QCoro::Task<Json> RestClient::_sendOnce(QString method, QString path, std::optional<Json> body,
                                        QString bearer)
{
    // Base and path are joined as they stand, so the path has to bring its leading "/" and be
    // percent-encoded already.
    QNetworkRequest request(QUrl(_baseUrl + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());

    const QByteArray verb = method.toLatin1();
    QByteArray payload;
    // GET and DELETE go out without content, and a body passed with them is ignored. For the other
    // verbs a missing body is sent as the JSON text "null".
    const bool hasBody = verb != "GET" && verb != "DELETE";
    if (hasBody) {
        const std::string text = body ? body->dump() : std::string("null");
        payload = QByteArray(text.data(), qsizetype(text.size()));
    }
    ReplyPtr reply(hasBody ? _http->sendCustomRequest(request, verb, payload)
                           : _http->sendCustomRequest(request, verb));
    // Resumes when the reply has finished, whether it succeeded or not; the outcome is judged in
    // _readEnvelope().
    co_await reply.get();
    co_return _readEnvelope(reply.get());
}

QCoro::Task<std::optional<QString>> RestClient::_freshToken(int code, QString bearer)
{
    // A request sent without a token can't be helped by a new one. The empty-bearer test also
    // keeps refresh(), which sends none, from starting the refresher again when it is refused
    // itself.
    if (code != 10001 || !_tokenRefresher || bearer.isEmpty())
        co_return std::nullopt;
    // The call runs on a local copy, since a coroutine lambda reads its captures from the function
    // object: replacing or destroying _tokenRefresher during the wait would otherwise leave it
    // without them.
    const TokenRefresher refresher = _tokenRefresher;
    try {
        std::optional<QString> token = co_await refresher();
        if (!token || token->isEmpty())
            co_return std::nullopt;
        co_return token;
    } catch (const std::exception &e) {
        // A failed refresh is logged and not passed on, so the caller sees the refusal of its own
        // request.
        qCInfo(lcNet).noquote() << QStringLiteral("token refresh failed: ") +
                                       QString::fromUtf8(e.what());
    } catch (...) {
        qCInfo(lcNet) << "token refresh failed: unknown error";
    }
    co_return std::nullopt;
}

QCoro::Task<Json> RestClient::_send(QString method, QString path, std::optional<Json> body,
                                    QString bearer)
{
    // Becomes null if the client is destroyed while a refresh is awaited; the test before the
    // second attempt then avoids using _baseUrl and _http of a dead object.
    QPointer<RestClient> self(this);
    // The refusal is kept outside the handler because C++ doesn't allow co_await inside a catch
    // block.
    std::optional<ApiException> first;
    try {
        // The arguments are copied and not moved, since a second attempt needs them again.
        co_return co_await _sendOnce(method, path, body, bearer);
    } catch (const ApiException &e) {
        first = e;
    }
    const auto token = co_await _freshToken(first->code, bearer);
    if (!token || !self)
        throw *first;
    // This attempt stands outside the try, so a second refusal goes to the caller and there is no
    // loop.
    co_return co_await _sendOnce(method, path, body, *token);
}

QCoro::Task<Json> RestClient::_get(QString path, QString bearer)
{
    co_return co_await _send(QStringLiteral("GET"), path, std::nullopt, bearer);
}

QCoro::Task<Json> RestClient::_post(QString path, std::optional<Json> body, QString bearer)
{
    co_return co_await _send(QStringLiteral("POST"), path, std::move(body), bearer);
}

QCoro::Task<Json> RestClient::putJson(QString path, Json body, QString bearer)
{
    co_return co_await _send(QStringLiteral("PUT"), path, std::move(body), bearer);
}

QCoro::Task<Json> RestClient::deleteJson(QString path, QString bearer)
{
    co_return co_await _send(QStringLiteral("DELETE"), path, std::nullopt, bearer);
}

// ---- Authentication ----

AuthData RestClient::_authFrom(const Json &data)
{
    AuthData auth;
    auth.access = json::requireString(data, "access");
    auth.refresh = json::requireString(data, "refresh");
    auto user = data.find("user");
    if (user == data.end() || !user->is_object())
        throw FormatError("missing object \"user\"");
    auth.user = UserInfo::fromJson(*user);
    return auth;
}

// Sent without a bearer, so a refusal comes back directly and no token refresh is tried.
QCoro::Task<AuthData> RestClient::login(QString account, QString password, DeviceInfo device)
{
    Json body = Json::object();
    body["account"] = account.toStdString();
    body["password"] = password.toStdString();
    body["device"] = device.toJson();
    co_return _authFrom(co_await _post(QStringLiteral("/v1/auth/login"), std::move(body)));
}

QCoro::Task<AuthData> RestClient::registerAccount(QString account, QString password, QString code,
                                                  DeviceInfo device)
{
    Json body = Json::object();
    body["account"] = account.toStdString();
    body["password"] = password.toStdString();
    body["code"] = code.toStdString();
    body["device"] = device.toJson();
    co_return _authFrom(co_await _post(QStringLiteral("/v1/auth/register"), std::move(body)));
}

QCoro::Task<Json> RestClient::sendRegisterCode(QString phone)
{
    Json body = Json::object();
    body["phone"] = phone.toStdString();
    co_return co_await _post(QStringLiteral("/v1/auth/register/send"), std::move(body));
}

QCoro::Task<Json> RestClient::sendPasswordResetCode(QString phone)
{
    Json body = Json::object();
    body["phone"] = phone.toStdString();
    co_return co_await _post(QStringLiteral("/v1/auth/password/reset/send"), std::move(body));
}

QCoro::Task<void> RestClient::resetPassword(QString phone, QString code, QString newPassword)
{
    Json body = Json::object();
    body["phone"] = phone.toStdString();
    body["code"] = code.toStdString();
    body["new_password"] = newPassword.toStdString();
    co_await _post(QStringLiteral("/v1/auth/password/reset"), std::move(body));
}

QCoro::Task<AuthData> RestClient::refresh(QString refreshToken)
{
    Json body = Json::object();
    body["refresh"] = refreshToken.toStdString();
    const Json data = co_await _post(QStringLiteral("/v1/auth/refresh"), std::move(body));
    // _authFrom() doesn't fit here, as it throws when the answer has no "user" object.
    AuthData auth;
    auth.access = json::requireString(data, "access");
    auth.refresh = json::requireString(data, "refresh");
    co_return auth; // the user is a placeholder: the refresh answer carries none
}

QCoro::Task<void> RestClient::logout(QString refreshToken)
{
    Json body = Json::object();
    body["refresh"] = refreshToken.toStdString();
    co_await _post(QStringLiteral("/v1/auth/logout"), std::move(body));
}

QCoro::Task<UserInfo> RestClient::me(QString bearer)
{
    const Json data = co_await _get(QStringLiteral("/v1/me"), bearer);
    auto user = data.find("user");
    if (user == data.end() || !user->is_object())
        throw FormatError("missing object \"user\"");
    co_return UserInfo::fromJson(*user);
}

QCoro::Task<Json> RestClient::siteInfo()
{
    co_return co_await _get(QStringLiteral("/v1/site/info"), QString());
}

// ---- Media ----

QCoro::Task<Json> RestClient::_uploadOnce(QString bearer, QString filePath, QString kind,
                                          QString contentType, qint64 durationMs)
{
    // The file is opened before the request is built, so an unreadable path fails without network
    // traffic. This error isn't an ApiException, so uploadMediaFile() lets it through without a
    // refresh.
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("cannot open %1: %2").arg(filePath, file->errorString()).toStdString());

    QUrl url(_baseUrl + QStringLiteral("/v1/media"));
    url.setQuery(QStringLiteral("kind=") + QString::fromLatin1(QUrl::toPercentEncoding(kind)));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    request.setRawHeader("X-Duration-Ms", QByteArray::number(durationMs));

    // QNetworkAccessManager reads the device as the socket drains; the file lives with the reply.
    ReplyPtr reply(_http->post(request, file.get()));
    // Ownership moves to the reply, which outlives this frame because its deletion is deferred. A
    // file still owned by the frame would be destroyed before the reply that reads from it.
    file.release()->setParent(reply.get());
    co_await reply.get();
    co_return _readEnvelope(reply.get());
}

QCoro::Task<Json> RestClient::uploadMediaFile(QString bearer, QString filePath, QString kind,
                                              QString contentType, qint64 durationMs)
{
    QPointer<RestClient> self(this);
    std::optional<ApiException> first;
    try {
        co_return co_await _uploadOnce(bearer, filePath, kind, contentType, durationMs);
    } catch (const ApiException &e) {
        first = e;
    }
    const auto token = co_await _freshToken(first->code, bearer);
    if (!token || !self)
        throw *first;
    // The second attempt opens the file anew and so sends it from the first byte.
    co_return co_await _uploadOnce(*token, filePath, kind, contentType, durationMs);
}

QCoro::Task<QByteArray> RestClient::_getBytes(QString bearer, QString path)
{
    QNetworkRequest request(QUrl(_baseUrl + path));
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    ReplyPtr reply(_http->get(request));
    co_await reply.get();
    const int status = statusOf(reply.get());
    const QByteArray body = reply->readAll();
    // A successful download is raw bytes, not an envelope. Any other status is an error whose code
    // comes from the body: status 401 with {"code":10001} throws code 10001 and text "HTTP 401",
    // which lets downloadFile() refresh the token.
    if (status == 200)
        co_return body;
    throw ApiException(errorCodeOf(body), httpText(status));
}

QCoro::Task<QByteArray> RestClient::downloadFile(QString bearer, QString path)
{
    QPointer<RestClient> self(this);
    std::optional<ApiException> first;
    try {
        co_return co_await _getBytes(bearer, path);
    } catch (const ApiException &e) {
        first = e;
    }
    const auto token = co_await _freshToken(first->code, bearer);
    if (!token || !self)
        throw *first;
    co_return co_await _getBytes(*token, path);
}

QCoro::Task<QByteArray> RestClient::downloadMedia(QString bearer, QString mediaId)
{
    // An id refused by mediaPath() throws here, before a request is made.
    co_return co_await downloadFile(bearer, mediaPath(mediaId));
}

QString RestClient::mediaPath(const QString &mediaId)
{
    return QStringLiteral("/v1/media/") + pathSegment(mediaId);
}

} // namespace wexa
