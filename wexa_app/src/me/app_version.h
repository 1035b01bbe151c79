#pragma once

#include "app_constants.h"

#include <QString>

namespace wexa
{

// The version texts the account screens show.
inline QString appVersionText()
{
    return QString::fromLatin1(kAppVersion);
}

// "Wexa 0.4.6-m3": the version with the build's milestone.
inline QString buildLabel()
{
    return QStringLiteral("Wexa %1-m3").arg(appVersionText());
}

} // namespace wexa
