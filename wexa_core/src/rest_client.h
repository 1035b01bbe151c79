#pragma once

#include "api_exception.h"
#include "json_read.h"
#include "rest_records.h"
#include "session.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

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
    // "/v1/media/" + the id as one path segment; FormatError for "", "." and "..".
    static QString mediaPath(const QString &mediaId);
    QCoro::Task<QByteArray> downloadFile(QString bearer, QString path);

    // Shared conversions.
    static std::optional<qint64> msOf(const Json &value);
    static std::optional<qint64> msOf(const std::optional<Json> &value);
    static qint64 _jwtExpiresAtMs(const QString &token);

    // ---- Endpoint catalogue (rest_catalogue.cpp) ----
    // The first argument is the signed-in user's access token. Ids in paths are sent unchanged
    // when they are plain server ids; other characters are percent-encoded (pathSegment).

    // Friends and friend requests.
    QCoro::Task<QList<FriendDto>> friends(QString bearer);
    QCoro::Task<void> sendFriendRequest(QString bearer, qint64 toWexaNo, QString message);
    QCoro::Task<QList<FriendRequestDto>> friendRequests(QString bearer);
    QCoro::Task<void> respondFriendRequest(QString bearer, QString requestId, bool accept);
    QCoro::Task<void> setFriendRemark(QString bearer, QString userId, QString remark);
    QCoro::Task<void> removeFriend(QString bearer, QString userId);

    // Block list and privacy.
    QCoro::Task<QList<BlockItemDto>> blocks(QString bearer);
    QCoro::Task<void> blockUser(QString bearer, QString userId);
    QCoro::Task<void> unblockUser(QString bearer, QString userId);
    QCoro::Task<bool> phoneSearchable(QString bearer);
    QCoro::Task<void> setPhoneSearchable(QString bearer, bool searchable);

    // Users and the signed-in user's profile.
    QCoro::Task<UserInfo> searchUser(QString bearer, QString query);
    QCoro::Task<UserInfo> lookupByWexaNo(QString bearer, qint64 wexaNo);
    QCoro::Task<UserInfo> setAvatar(QString bearer, QString fileId);
    QCoro::Task<UserInfo> updateNickname(QString bearer, QString nickname);
    QCoro::Task<void> changePassword(QString bearer, QString oldPassword, QString newPassword);

    // Conversations and groups.
    QCoro::Task<QList<ConversationDto>> conversations(QString bearer);
    QCoro::Task<ConversationDto> createDirect(QString bearer, QString peerId);
    QCoro::Task<ConversationDto> createGroup(QString bearer, QString name, QStringList memberIds);
    QCoro::Task<ConversationDto> joinGroup(QString bearer, QString token);
    QCoro::Task<QString> groupInvite(QString bearer, QString conversationId);
    // Sends only the parts that are given.
    QCoro::Task<ConversationDto> updateGroup(QString bearer, QString conversationId,
                                             std::optional<QString> name = std::nullopt,
                                             std::optional<QString> announcement = std::nullopt);
    QCoro::Task<ConversationDto> updateGroupMembers(QString bearer, QString conversationId,
                                                    QStringList add, QStringList remove);
    QCoro::Task<void> leaveGroup(QString bearer, QString conversationId);
    QCoro::Task<void> dissolveGroup(QString bearer, QString conversationId);

    // Messages. A sync page holds at most kSyncPageSize messages above afterSeq, oldest first.
    static constexpr int kSyncPageSize = 200;
    QCoro::Task<QList<MessageDto>> sync(QString bearer, QString conversationId, qint64 afterSeq);
    QCoro::Task<void> reportMessage(QString bearer, QString conversationId, QString msgId,
                                    QString reason);

    // Administration. Action words: "freeze", "unfreeze", "kick", "delete", "promote", "demote".
    QCoro::Task<QList<AdminUserDto>> adminUsers(QString bearer);
    QCoro::Task<AdminUserDto> adminUser(QString bearer, qint64 wexaNo);
    QCoro::Task<AdminUserDto> adminAction(QString bearer, qint64 wexaNo, QString action);

    // Diagnostics, sent without a token (the module switches are on BizApi).
    QCoro::Task<Json> version();
    QCoro::Task<Json> ping();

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
