#pragma once

#include <QtGlobal>

namespace wexa::testing
{

// A TCP port on 127.0.0.1 that was free a moment ago.
quint16 freePort();

} // namespace wexa::testing
