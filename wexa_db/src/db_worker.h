#pragma once

#include "db_connection.h"
#include "store_check.h"
#include "store_opener.h"
#include "tables.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace SQLite
{
class Database;
}

namespace wexa::db
{

// One queued unit of work: body runs on the worker inside its own savepoint, so a job is
// atomic; error is set there; waiter is resumed on the owner's thread after the commit.
struct DbJob {
    std::function<void(DbConnection &)> body;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
};

// A watch query known to the worker. run executes the query and hands the result over.
struct WatchEntry {
    TableSet tables = kAllTables;
    // Given the conversation rows changed since its previous run (all for the first).
    std::function<void(DbConnection &, const RowChanges &)> run;
    std::atomic<bool> cancelled{false};
    // Worker-only state.
    bool dirty = false;
    RowChanges changes{.all = true, .rowids = {}};
};

struct DbStats {
    quint64 jobs = 0;
    quint64 batches = 0;
    quint64 watchRuns = 0;
    quint64 checks = 0; // quick checks finished in the background, passed or not
};

// The database's background worker: a thread that owns the one connection and runs queued
// jobs one at a time, in the order they were issued. Jobs waiting in the queue are committed
// together (each in its own savepoint), and watch queries re-run once the queue settles, so a
// burst of writes costs one commit and one re-query rather than one each.
class DbWorker
{
public:
    // Opens the store; given a reason, rebuilds it because the connection found it damaged.
    using Opener = std::function<OpenedStore(const std::optional<QString> &damage)>;
    using Post = std::function<void(std::function<void()>)>;
    using Rebuilt = std::function<void(const StoreRebuild &)>;
    // Background upkeep: one short step in a transaction of its own; true while more remains.
    using Idle = std::function<bool(DbConnection &)>;

    // opener runs on the worker before the first job, and again before the next one while
    // it fails; post hands work to the owner's thread; rebuilt hears of every rebuild (on the
    // worker). A job or watch that finds the store damaged (SQLITE_CORRUPT, SQLITE_NOTADB)
    // fails, and the store is rebuilt before anything else runs. A store opened unchecked
    // (OpenedStore::unchecked) serves jobs while StoreCheck reads it; damage it finds is
    // rebuilt as soon as the job under way has finished. idle runs step by step while no job
    // is queued and no watch waits, after the store opens and after messages change.
    DbWorker(Opener opener, Post post, Rebuilt rebuilt = {}, Idle idle = {});
    // Finishes every queued job, then stops the thread.
    ~DbWorker();
    DbWorker(const DbWorker &) = delete;
    DbWorker &operator=(const DbWorker &) = delete;

    void enqueue(std::shared_ptr<DbJob> job);
    // The entry's first run follows every job enqueued before it.
    void addWatch(std::shared_ptr<WatchEntry> entry);
    DbStats stats() const;

private:
    using Clock = std::chrono::steady_clock;

    void loop();
    bool ensureOpen();
    void startCheck(const QString &path);
    // Drops a connection that met damage and opens the rebuilt store.
    void recoverIfDamaged();
    void noteDamage(std::exception_ptr error);
    void markAllWatches();
    void runBatch(const std::vector<std::shared_ptr<DbJob>> &batch);
    void markWatches(TableSet changed, const RowChanges &rows);
    void runWatches(bool onlyNew);
    void runIdle();

    Opener _opener;
    Post _post;
    Rebuilt _rebuilt;
    Idle _idle;

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::shared_ptr<DbJob>> _queue;
    bool _stopping = false;
    std::optional<QString> _checkFault; // damage the background check found
    bool _checkPassed = true;           // no check runs, or it found the store sound

    // Worker-only state.
    std::unique_ptr<DbConnection> _connection;
    std::unique_ptr<StoreCheck> _check;
    std::exception_ptr _openError;
    std::optional<QString> _damage;
    std::vector<std::shared_ptr<WatchEntry>> _watches;
    std::vector<std::shared_ptr<WatchEntry>> _newWatches;
    std::optional<Clock::time_point> _dirtySince;
    bool _idleWanted = false;
    bool _jobsSinceIdle = false;
    Clock::time_point _lastIdle;

    std::atomic<quint64> _jobs{0};
    std::atomic<quint64> _batches{0};
    std::atomic<quint64> _watchRuns{0};
    std::atomic<quint64> _checks{0};

    std::thread _thread;
};

} // namespace wexa::db
