#pragma once

#include "api_exception.h"
#include "json_read.h"
#include "session.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace wexa
{

// Client of the backend's REST interface: JSON over HTTP(S) with bearer tokens.
// Every call answers with the "data" object of the server's envelope or throws
// ApiException (server refusal), FormatError (malformed answer) or NetworkException.
class RestClient : public QObject
{
    Q_OBJECT
public:
    // Waits for and returns a new access token; nullopt or "" when no refresh was possible.
    using TokenRefresher = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit RestClient(QString baseUrl, QObject *parent = nullptr);
    ~RestClient() override;

    const QString &baseUrl() const { return _baseUrl; }
    void setTokenRefresher(TokenRefresher refresher) { _tokenRefresher = std::move(refresher); }

    // Core.
    QCoro::Task<Json> _send(QString method, QString path, std::optional<Json> body, QString bearer);
    QCoro::Task<Json> _sendOnce(QString method, QString path, std::optional<Json> body,
                                QString bearer);
    QCoro::Task<Json> _get(QString path, QString bearer);
    QCoro::Task<Json> _post(QString path, std::optional<Json> body, QString bearer = {});
    QCoro::Task<Json> putJson(QString path, Json body, QString bearer);
    QCoro::Task<Json> deleteJson(QString path, QString bearer);

    // Authentication.
    QCoro::Task<AuthData> login(QString account, QString password, DeviceInfo device);
    QCoro::Task<AuthData> registerAccount(QString account, QString password, QString code,
                                          DeviceInfo device);
    QCoro::Task<Json> sendRegisterCode(QString phone);
    QCoro::Task<Json> sendPasswordResetCode(QString phone);
    QCoro::Task<void> resetPassword(QString phone, QString code, QString newPassword);
    QCoro::Task<AuthData> refresh(QString refreshToken);
    QCoro::Task<void> logout(QString refreshToken);
    QCoro::Task<UserInfo> me(QString bearer);
    QCoro::Task<Json> siteInfo();

    static AuthData _authFrom(const Json &data);

    // Media. The upload streams the file from disk with its known length.
    QCoro::Task<Json> uploadMediaFile(QString bearer, QString filePath, QString kind,
                                      QString contentType, qint64 durationMs = 0);
    QCoro::Task<QByteArray> downloadMedia(QString bearer, QString mediaId);
    QCoro::Task<QByteArray> downloadFile(QString bearer, QString path);

    // Shared conversions.
    static std::optional<qint64> msOf(const Json &value);
    static std::optional<qint64> msOf(const std::optional<Json> &value);
    static qint64 _jwtExpiresAtMs(const QString &token);

    // ---- Endpoint catalogue (rest_catalogue.cpp) ----

private:
    QCoro::Task<std::optional<QString>> _freshToken(int code, QString bearer);
    QCoro::Task<Json> _uploadOnce(QString bearer, QString filePath, QString kind,
                                  QString contentType, qint64 durationMs);
    QCoro::Task<QByteArray> _getBytes(QString bearer, QString path);
    static Json _readEnvelope(QNetworkReply *reply);

    QString _baseUrl;
    QNetworkAccessManager *_http;
    TokenRefresher _tokenRefresher;
};

} // namespace wexa
