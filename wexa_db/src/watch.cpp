#include "watch.h"

namespace wexa::db
{

WatchHandle::WatchHandle(QObject *parent, std::shared_ptr<WatchEntry> entry,
                         std::function<void()> release)
    : QObject(parent), _entry(std::move(entry)), _release(std::move(release))
{
}

WatchHandle::~WatchHandle()
{
    _entry->cancelled.store(true);
    // The callback may hold the subscriber's objects: drop it here, on its own thread.
    _release();
}

} // namespace wexa::db
