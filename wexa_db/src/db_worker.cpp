#include "db_worker.h"

#include "db_log.h"
#include "store_fault.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcDb, "wexa.db")

namespace wexa::db
{

namespace
{
// Jobs committed together at most; bounds how long the first of them waits.
constexpr size_t kMaxBatch = 512;
// How long a dirty watch waits for the queue to stay quiet, and at most.
constexpr auto kSettle = std::chrono::milliseconds(2);
constexpr auto kMaxDefer = std::chrono::milliseconds(30);
// Background upkeep lets a burst of jobs finish: within this time of its last step it waits for
// the queue to stay empty that long. Later it runs whenever the queue is empty, so jobs that
// keep coming cannot hold it off for good.
constexpr auto kIdleQuiet = std::chrono::milliseconds(25);
} // namespace

DbWorker::DbWorker(Opener opener, Post post, Rebuilt rebuilt, Idle idle)
    : _opener(std::move(opener)), _post(std::move(post)), _rebuilt(std::move(rebuilt)),
      _idle(std::move(idle)), _thread([this] { loop(); })
{
}

DbWorker::~DbWorker()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
    _check.reset();
}

void DbWorker::enqueue(std::shared_ptr<DbJob> job)
{
    bool wasEmpty = false;
    {
        std::lock_guard lock(_mutex);
        wasEmpty = _queue.empty();
        _queue.push_back(std::move(job));
    }
    // The worker only sleeps while the queue is empty.
    if (wasEmpty)
        _wake.notify_one();
}

void DbWorker::addWatch(std::shared_ptr<WatchEntry> entry)
{
    auto job = std::make_shared<DbJob>();
    job->body = [this, entry = std::move(entry)](DbConnection &) { _newWatches.push_back(entry); };
    enqueue(std::move(job));
}

DbStats DbWorker::stats() const
{
    return {_jobs.load(), _batches.load(), _watchRuns.load(), _checks.load()};
}

void DbWorker::loop()
{
    std::vector<std::shared_ptr<DbJob>> batch;
    for (;;) {
        std::unique_lock lock(_mutex);
        // Upkeep writes: it waits until the store's check (if one runs) has found it sound.
        auto idleDue = [this] { return _idleWanted && _checkPassed && !_stopping; };
        if (_queue.empty() && !_dirtySince && !_checkFault && idleDue()) {
            if (_jobsSinceIdle && Clock::now() - _lastIdle < kIdleQuiet)
                _wake.wait_for(lock, kIdleQuiet,
                               [this] { return !_queue.empty() || _stopping || _checkFault; });
            if (_queue.empty() && !_stopping && !_checkFault) {
                lock.unlock();
                _jobsSinceIdle = false;
                runIdle();
                _lastIdle = Clock::now();
                continue;
            }
        }
        if (_queue.empty() && !_dirtySince && !_checkFault)
            _wake.wait(lock,
                       [&] { return !_queue.empty() || _stopping || _checkFault || idleDue(); });
        if (_stopping && _queue.empty())
            return;
        if (_checkFault) {
            const QString damage = *std::exchange(_checkFault, std::nullopt);
            lock.unlock();
            if (!_damage)
                _damage = damage;
            recoverIfDamaged();
            continue;
        }
        if (_dirtySince) {
            // Let a burst of writes finish before re-querying, but not for too long.
            if (_queue.empty())
                _wake.wait_for(lock, kSettle, [this] { return !_queue.empty() || _stopping; });
            if (_queue.empty() || Clock::now() - *_dirtySince >= kMaxDefer) {
                lock.unlock();
                runWatches(false);
                continue;
            }
        }
        const size_t count = std::min(_queue.size(), kMaxBatch);
        batch.assign(std::make_move_iterator(_queue.begin()),
                     std::make_move_iterator(_queue.begin() + static_cast<long>(count)));
        _queue.erase(_queue.begin(), _queue.begin() + static_cast<long>(count));
        lock.unlock();

        runBatch(batch);
        if (!_newWatches.empty())
            runWatches(true);
        batch.clear();
    }
}

bool DbWorker::ensureOpen()
{
    if (_connection)
        return true;
    const bool retry = _openError != nullptr;
    try {
        OpenedStore opened = _opener(_damage);
        _connection = std::make_unique<DbConnection>(std::move(opened.db));
        {
            std::lock_guard lock(_mutex);
            _checkPassed = !opened.unchecked;
        }
        if (opened.unchecked)
            startCheck(*opened.unchecked);
        _openError = nullptr;
        _damage.reset();
        _idleWanted = static_cast<bool>(_idle);
        // Watches that could not run, or read a store that is gone, deliver afresh.
        if (retry || opened.rebuild)
            markAllWatches();
        if (opened.rebuild && _rebuilt)
            _rebuilt(*opened.rebuild);
    } catch (const std::exception &e) {
        qCWarning(lcDb) << "database open failed:" << e.what();
        _openError = std::current_exception();
    }
    return _connection != nullptr;
}

void DbWorker::startCheck(const QString &path)
{
    _check = std::make_unique<StoreCheck>(path, [this](const std::optional<QString> &damage) {
        {
            std::lock_guard lock(_mutex);
            if (damage)
                _checkFault = damage;
            else
                _checkPassed = true;
        }
        _checks.fetch_add(1, std::memory_order_relaxed);
        _wake.notify_one();
    });
}

void DbWorker::noteDamage(std::exception_ptr error)
{
    std::string reason;
    if (!_damage && isDamage(error, &reason))
        _damage = QString::fromStdString(reason);
}

void DbWorker::recoverIfDamaged()
{
    if (!_damage || !_connection)
        return;
    qCWarning(lcDb).noquote() << "store damaged while open:" << *_damage;
    // The file moves aside next: the check's connection to it closes first.
    _check.reset();
    {
        std::lock_guard lock(_mutex);
        _checkFault.reset();
    }
    _connection.reset();
    ensureOpen();
}

void DbWorker::markAllWatches()
{
    for (const auto &entry : _watches) {
        if (!entry->cancelled.load(std::memory_order_relaxed)) {
            entry->dirty = true;
            entry->changes.all = true;
            if (!_dirtySince)
                _dirtySince = Clock::now();
        }
    }
}

void DbWorker::runBatch(const std::vector<std::shared_ptr<DbJob>> &batch)
{
    _jobsSinceIdle = true;
    _batches.fetch_add(1, std::memory_order_relaxed);
    _jobs.fetch_add(batch.size(), std::memory_order_relaxed);
    auto finish = [this, &batch] {
        _post([batch] {
            for (const auto &job : batch) {
                if (job->waiter)
                    job->waiter.resume();
            }
        });
    };
    if (!ensureOpen()) {
        for (const auto &job : batch)
            job->error = _openError;
        finish();
        return;
    }

    DbConnection &connection = *_connection;
    sqlite3 *handle = connection.database().getHandle();
    // Jobs from open onwards belong to the current transaction; they fail with it.
    size_t open = 0;
    bool inTransaction = false;
    auto failFrom = [&](size_t from, size_t to, std::exception_ptr error) {
        for (size_t j = from; j < to; ++j) {
            if (!batch[j]->error)
                batch[j]->error = error;
        }
    };

    // A job alone in its transaction needs no savepoint: rolling back the transaction undoes it.
    const bool savepoints = batch.size() > 1;
    for (size_t i = 0; i < batch.size(); ++i) {
        DbJob &job = *batch[i];
        try {
            if (!inTransaction) {
                connection.prepare("BEGIN IMMEDIATE")->exec();
                inTransaction = true;
                open = i;
            }
            if (savepoints)
                connection.prepare("SAVEPOINT job")->exec();
        } catch (...) {
            job.error = std::current_exception();
            continue;
        }
        try {
            job.body(connection);
            if (savepoints)
                connection.prepare("RELEASE job")->exec();
        } catch (...) {
            job.error = std::current_exception();
            if (!savepoints && !sqlite3_get_autocommit(handle))
                sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
            if (sqlite3_get_autocommit(handle)) {
                // SQLite rolled the whole transaction back: the earlier jobs' work is gone too.
                failFrom(open, i, job.error);
                inTransaction = false;
                continue;
            }
            try {
                connection.prepare("ROLLBACK TO job")->exec();
                connection.prepare("RELEASE job")->exec();
            } catch (...) {
                failFrom(open, i, std::current_exception());
                sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
                inTransaction = false;
            }
        }
    }
    if (inTransaction) {
        try {
            connection.prepare("COMMIT")->exec();
        } catch (...) {
            failFrom(open, batch.size(), std::current_exception());
            if (!sqlite3_get_autocommit(handle))
                sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    finish();
    const TableSet changed = connection.takeCommittedTables();
    if (_idle && (changed & tables(Table::Messages)))
        _idleWanted = true;
    markWatches(changed, connection.takeCommittedRows());
    for (const auto &job : batch)
        noteDamage(job->error);
    recoverIfDamaged();
}

void DbWorker::runIdle()
{
    _idleWanted = false;
    if (!_connection || !_idle)
        return;
    DbConnection &connection = *_connection;
    sqlite3 *handle = connection.database().getHandle();
    try {
        // Deferred: a step with nothing to do takes no write lock.
        connection.prepare("BEGIN")->exec();
        const bool more = _idle(connection);
        connection.prepare("COMMIT")->exec();
        _idleWanted = more;
    } catch (const std::exception &e) {
        // Tried again after the next change of messages, or at the next open.
        qCWarning(lcDb) << "background store upkeep failed:" << e.what();
        if (!sqlite3_get_autocommit(handle))
            sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
        noteDamage(std::current_exception());
    }
    const TableSet changed = connection.takeCommittedTables();
    markWatches(changed, connection.takeCommittedRows());
    recoverIfDamaged();
}

void DbWorker::markWatches(TableSet changed, const RowChanges &rows)
{
    if (!changed)
        return;
    const bool conversations = changed & tables(Table::Conversations);
    for (const auto &entry : _watches) {
        if ((entry->tables & changed) && !entry->cancelled.load(std::memory_order_relaxed)) {
            entry->dirty = true;
            if (conversations)
                entry->changes.add(rows);
            if (!_dirtySince)
                _dirtySince = Clock::now();
        }
    }
}

void DbWorker::runWatches(bool onlyNew)
{
    auto runOne = [this](WatchEntry &entry) {
        if (entry.cancelled.load(std::memory_order_relaxed))
            return;
        _watchRuns.fetch_add(1, std::memory_order_relaxed);
        // Not open: the watch runs once the store opens.
        if (!_connection)
            return;
        const RowChanges changes = std::exchange(entry.changes, {});
        try {
            entry.run(*_connection, changes);
        } catch (const std::exception &e) {
            // The rows it missed are read again by the next run.
            entry.changes.all = true;
            qCWarning(lcDb) << "watch query failed:" << e.what();
            noteDamage(std::current_exception());
        }
    };
    if (!onlyNew) {
        _dirtySince.reset();
        for (const auto &entry : _watches) {
            if (std::exchange(entry->dirty, false))
                runOne(*entry);
        }
    }
    for (auto &entry : _newWatches) {
        runOne(*entry);
        _watches.push_back(std::move(entry));
    }
    _newWatches.clear();
    std::erase_if(_watches, [](const auto &entry) { return entry->cancelled.load(); });
    recoverIfDamaged();
}

} // namespace wexa::db
