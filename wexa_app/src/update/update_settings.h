#pragma once

#include "update_check.h"
#include "update_download.h"
#include "update_handoff.h"

#include <QString>

namespace wexa
{

// What the update screens use; the app keeps the defaults, tests shorten the waits.
struct UpdateSettings {
    // The service's base URL; empty means the app's setting.
    QString baseUrl;
    std::chrono::milliseconds checkLimit = kUpdateCheckLimit;
    std::chrono::milliseconds downloadHeadLimit = kDownloadHeadLimit;
    HandoffOptions handoff;
};

// The process-wide settings of the update screens.
UpdateSettings &updateSettings();

} // namespace wexa
