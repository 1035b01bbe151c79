#pragma once

#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct sqlite3;

namespace wexa::db
{

// SQLite's quick check of a store file on a thread and a read-only connection of its own, so
// that a large store serves its first queries without waiting for the check (it reads every
// page). done hears the verdict on that thread: the damage found, or none when the file
// passed; a check that could not run or was stopped says nothing.
class StoreCheck
{
public:
    using Done = std::function<void(const std::optional<QString> &damage)>;

    StoreCheck(QString path, Done done);
    // Stops a running check and waits for its thread: the file may be moved afterwards.
    ~StoreCheck();
    StoreCheck(const StoreCheck &) = delete;
    StoreCheck &operator=(const StoreCheck &) = delete;

private:
    void run(const QString &path, const Done &done);
    // Whether the check may go on; remembers the connection to interrupt (none: closing).
    bool setRunning(sqlite3 *db);

    std::mutex _mutex;
    sqlite3 *_running = nullptr; // the open connection, for an interrupt
    bool _stopped = false;
    std::thread _thread;
};

// The verdict of "PRAGMA quick_check(1)" on db: the damage found, or none.
std::optional<QString> quickCheckFault(sqlite3 *db);

} // namespace wexa::db
