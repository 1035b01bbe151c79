#pragma once

#include <QThreadPool>

namespace wexa::platform
{

// Opening a device or scanning the plug-ins can block for seconds: that work runs on these
// threads, never on the UI thread, and never waits behind the image work of the global pool.
QThreadPool &mediaWorkers();

} // namespace wexa::platform
