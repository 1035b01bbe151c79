#pragma once

#include <QString>

namespace wexa
{

// The service's base URL: the build-time default, overridden by the environment
// variable WEXA_BASE_URL when it is set and non-empty. Trailing slashes are dropped
// so that paths can be appended as text.
QString baseUrl();

} // namespace wexa
