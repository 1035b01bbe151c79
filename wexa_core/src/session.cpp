/*
 * Reads the server's user object, writes the device object, and derives the WebSocket address and
 * the display name from a session.
 */
#include "session.h"

#include "app_constants.h"

#include <QUrl>

namespace wexa
{

UserInfo UserInfo::fromJson(const Json &json)
{
    UserInfo u;
    u.id = json::requireString(json, "id");
    u.wexaNo = json::requireInt(json, "wexa_no");
    u.account = json::requireString(json, "account");
    u.role = json::optString(json, "role", QStringLiteral("user"));
    u.nickname = json::optString(json, "nickname");
    u.avatarFileId = json::optString(json, "avatar_file_id");
    return u;
}

Json DeviceInfo::toJson() const
{
    Json j = Json::object();
    j["device_id"] = deviceId.toStdString();
    j["platform"] = platform.toStdString();
    j["name"] = name.toStdString();
    j["app_version"] = kProtocolAppVersion;
    return j;
}

// Uses only scheme, host and port of the base address; its path and query are dropped. Plain http
// on host api.x with port 8080 gives ws, host ws.x, port 8081 and path /ws. Other explicit ports
// are kept, and without one (-1) the scheme's default applies. Any scheme but https yields ws.
QString AuthSession::wsUrl() const
{
    const QUrl base(baseUrl);
    QUrl ws;
    ws.setScheme(base.scheme() == QLatin1String("https") ? QStringLiteral("wss")
                                                         : QStringLiteral("ws"));
    QString host = base.host();
    if (host.startsWith(QLatin1String("api.")))
        host = QStringLiteral("ws.") + host.mid(4);
    ws.setHost(host);
    const int port = base.port();
    if (port == 8080)
        ws.setPort(8081);
    else if (port != -1)
        ws.setPort(port);
    ws.setPath(QStringLiteral("/ws"));
    return ws.toString();
}

QString AuthSession::displayName() const
{
    if (!nickname.isEmpty())
        return nickname;
    if (!account.isEmpty())
        return account;
    return QStringLiteral("Wexa号 ") + QString::number(wexaNo);
}

} // namespace wexa
