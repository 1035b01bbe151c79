/*
 * Decides whether a version is newer than the running one, and from that whether a push concerns
 * this app and whether an update is mandatory. Versions become three integers that are compared
 * from the left.
 */
#include "update_version.h"

#include "app_constants.h"
#include "update_manifest.h"

#include <QStringList>

#include <array>
#include <optional>
#include <string>

namespace wexa
{

namespace
{

// A lone sign, an empty part and a number too large for qint64 all give 0; "-3" gives -3.
qint64 partValue(const QString &part)
{
    qsizetype i = 0;
    if (part.startsWith(QLatin1Char('+')) || part.startsWith(QLatin1Char('-')))
        i = 1;
    if (i == part.size())
        return 0;
    // Checked by hand because toLongLong would also accept spaces around the digits.
    for (qsizetype k = i; k < part.size(); ++k) {
        if (part[k] < QLatin1Char('0') || part[k] > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const qint64 value = part.toLongLong(&ok);
    return ok ? value : 0;
}

std::array<qint64, 3> partsOf(const QString &version)
{
    // Zero-filled, so "1.2" gives 1, 2, 0.
    std::array<qint64, 3> parts{};
    const QStringList split = version.split(QLatin1Char('.'));
    for (size_t i = 0; i < parts.size() && qsizetype(i) < split.size(); ++i)
        parts[i] = partValue(split[qsizetype(i)]);
    return parts;
}

} // namespace

bool versionNewerThan(const QString &version, const QString &current)
{
    const auto given = partsOf(version);
    const auto running = partsOf(current);
    for (size_t i = 0; i < given.size(); ++i) {
        // The first difference decides: 1.10.0 is newer than 1.9.9, since 10 > 9 as integers.
        // Equal versions fall through to false.
        if (given[i] != running[i])
            return given[i] > running[i];
    }
    return false;
}

bool versionNewer(const QString &version)
{
    return versionNewerThan(version, QString::fromLatin1(kAppVersion));
}

bool updatePushApplies(const Json &payload)
{
    if (!payload.is_object())
        return false;
    // A key of another type is treated like a missing one, so a numeric "product" does not reject
    // the push.
    auto text = [&payload](const char *key) -> std::optional<std::string> {
        const auto it = payload.find(key);
        if (it == payload.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    const auto product = text("product");
    if (product && *product != "wexa")
        return false;
    const auto platform = text("platform");
    if (platform && !platform->empty() && *platform != kPlatform)
        return false;
    const auto version = text("version");
    // Unlike the other two keys, the version is required: without it the push is ignored.
    return version && !version->empty() && versionNewer(QString::fromStdString(*version));
}

bool isUpdateMandatory(const UpdateManifest &manifest)
{
    return versionNewer(manifest.minVersion());
}

} // namespace wexa
