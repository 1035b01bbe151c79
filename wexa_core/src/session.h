#pragma once

#include "json_read.h"

#include <QString>

namespace wexa
{

// The server's "user" object.
struct UserInfo {
    QString id;
    qint64 wexaNo = 0;
    QString account;
    QString role = QStringLiteral("user");
    QString nickname;
    QString avatarFileId;

    static UserInfo fromJson(const Json &json);
};

// Result of a sign-in, a registration or a refresh.
struct AuthData {
    QString access;
    QString refresh;
    UserInfo user;
};

struct DeviceInfo {
    QString deviceId;
    QString platform;
    QString name;

    Json toJson() const;
};

// The signed-in session; the chat service replaces the two tokens in place after a refresh.
struct AuthSession {
    QString baseUrl;
    QString accessToken;
    QString refreshToken;
    QString userId;
    qint64 wexaNo = 0;
    QString account;
    QString deviceId;
    QString platform;
    QString role = QStringLiteral("user");
    QString nickname;
    QString avatarFileId;

    QString wsUrl() const;
    QString displayName() const;
    bool isAdmin() const { return role == QLatin1String("admin"); }
};

} // namespace wexa
