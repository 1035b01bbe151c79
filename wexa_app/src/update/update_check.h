#pragma once

#include "update_manifest.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace wexa
{

inline constexpr std::chrono::milliseconds kUpdateCheckLimit{15000};

// The update endpoint below the service's base URL.
QString updateEndpoint(const QString &baseUrl);

// Asks the update service for its current manifest; the manifest only when its version is
// newer than the running app. Fails with UpdateException (the service's refusal or an unusable
// answer), NetworkException (no answer within the limit, no connection) or FormatError (a body
// that is not a JSON object, a version that is not text).
QCoro::Task<std::optional<UpdateManifest>>
checkForUpdates(QString baseUrl, std::chrono::milliseconds limit = kUpdateCheckLimit);

} // namespace wexa
