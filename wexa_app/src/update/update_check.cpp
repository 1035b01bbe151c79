/*
 * Asks the update service whether a newer build exists and turns its answer into a manifest, an
 * empty result or an exception. checkForUpdates() builds the query from the running app's
 * platform, architecture and version, then waits for the reply within the limit. Connection
 * trouble is sorted out first, then the HTTP status, and only a 200 body reaches manifestOf().
 * There the envelope is checked from the outside in before the version decides.
 */
#include "update_check.h"

#include "api_exception.h"
#include "app_constants.h"
#include "json_read.h"
#include "network_error_text.h"
#include "update_network.h"
#include "update_version.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace wexa
{

namespace
{

struct LaterDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// The answer's envelope as the update service writes it; the manifest or none.
std::optional<UpdateManifest> manifestOf(const QByteArray &body)
{
    const std::optional<Json> answer = json::parse(body);
    if (!answer)
        throw FormatError("update answer is not JSON");
    if (!answer->is_object())
        throw FormatError("update answer is not a JSON object");

    // Starts at -1 so that an answer with a missing or null "code" counts as a refusal, not as
    // success.
    qint64 code = -1;
    if (const auto it = answer->find("code"); it != answer->end() && !it->is_null()) {
        const auto number = json::intOf(*it);
        if (!number)
            throw FormatError("update answer \"code\" is not a number");
        code = *number;
    }
    if (code != 0) {
        const auto msg = answer->find("msg");
        // The service's own words are preferred; without a text "msg" the user sees the number,
        // such as "接口错误 -1".
        if (msg != answer->end() && msg->is_string())
            throw UpdateException(json::toQString(msg->get<std::string>()));
        throw UpdateException(QStringLiteral("接口错误 ") + QString::number(code));
    }

    const auto data = answer->find("data");
    if (data == answer->end() || !data->is_object())
        throw UpdateException(QStringLiteral("清单格式不正确"));
    // Checked here although the constructor below receives the whole "data" object, so a missing
    // payload gets this message.
    const auto payload = data->find("payload");
    if (payload == data->end() || !payload->is_object())
        throw UpdateException(QStringLiteral("清单格式不正确"));
    UpdateManifest manifest(*data);
    // An offer that isn't newer is a normal outcome, returned as empty rather than thrown.
    if (!versionNewer(manifest.version()))
        return std::nullopt;
    return manifest;
}

} // namespace

QString updateEndpoint(const QString &baseUrl)
{
    QString base = baseUrl;
    // Strips every trailing slash, so a base ending in "//" doesn't produce an empty path segment.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/v1/updates/wexa/stable");
}

QCoro::Task<std::optional<UpdateManifest>> checkForUpdates(QString baseUrl,
                                                           std::chrono::milliseconds limit)
{
    QUrl url(updateEndpoint(baseUrl));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), QString::fromLatin1(kPlatform));
    query.addQueryItem(QStringLiteral("arch"), QString::fromLatin1(kArch));
    query.addQueryItem(QStringLiteral("current_version"), QString::fromLatin1(kAppVersion));
    url.setQuery(query);

    // Released later: this coroutine may resume inside the reply's own finished signal.
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(updateNetwork().get(QNetworkRequest(url)));
    const bool finished = co_await qCoro(reply.get()).waitForFinished(limit);
    if (!finished) {
        // Stops the request itself; the deleter would only release the reply later.
        reply->abort();
        throw NetworkException(
            QStringLiteral("更新服务在 %1 秒内没有应答").arg(limit.count() / 1000));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // Qt numbers connection and proxy errors below ContentAccessDenied, while ProtocolFailure lies
    // beyond that range and is named separately. HTTP refusals are left out on purpose: a 404 sets
    // an error too, but should be reported below by its status.
    const bool transport =
        (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
        error == QNetworkReply::ProtocolFailure;
    // A status alone isn't enough: the connection can break after a 200 head, leaving a cut-off
    // body that must not be parsed.
    if (!status.isValid() || transport)
        throw NetworkException(networkErrorText(reply->error()));
    if (status.toInt() != 200)
        throw UpdateException(QStringLiteral("服务器返回 ") + QString::number(status.toInt()));
    co_return manifestOf(reply->readAll());
}

} // namespace wexa
