/*
 * Creates the one shared thread pool on its first use.
 */
#include "media_workers.h"

namespace wexa::platform
{

QThreadPool &mediaWorkers()
{
    static QThreadPool pool;
    return pool;
}

} // namespace wexa::platform
