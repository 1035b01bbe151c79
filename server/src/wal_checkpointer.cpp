#include "wal_checkpointer.h"

#include <SQLiteCpp/Database.h>

#include <iostream>

namespace wexa::server
{

WalCheckpointer::WalCheckpointer(std::string path) : _path(std::move(path))
{
    _thread = std::thread([this] { run(); });
}

WalCheckpointer::~WalCheckpointer()
{
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _thread.join();
}

void WalCheckpointer::run()
{
    try {
        SQLite::Database db(_path, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
        // Its own automatic checkpoint would only repeat the one below.
        db.exec("PRAGMA wal_autocheckpoint=0");
        std::unique_lock lock(_mutex);
        while (!_wake.wait_for(lock, interval, [this] { return _stopping; })) {
            lock.unlock();
            try {
                db.exec("PRAGMA wal_checkpoint(PASSIVE)");
            } catch (const std::exception &) {
                // Busy (another checkpoint runs) or failed: the next turn tries again.
            }
            lock.lock();
        }
    } catch (const std::exception &e) {
        std::cerr << "checkpoints stopped: " << e.what() << std::endl;
    }
}

} // namespace wexa::server
