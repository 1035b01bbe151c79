#pragma once

#include "db_connection.h"
#include "db_worker.h"
#include "schema.h"
#include "store_opener.h"
#include "tables.h"
#include "watch.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>

namespace wexa::db
{

class ChatDao;

namespace detail
{
// Queues a job when suspended; rethrows the job's error when resumed.
class JobAwaiter
{
public:
    JobAwaiter(DbWorker &worker, std::shared_ptr<DbJob> job) : _worker(worker), _job(std::move(job))
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        _job->waiter = waiter;
        _worker.enqueue(_job);
    }
    void await_resume() const
    {
        if (_job->error)
            std::rethrow_exception(_job->error);
    }

private:
    DbWorker &_worker;
    std::shared_ptr<DbJob> _job;
};
} // namespace detail

// The app's local database: the file "wexa.sqlite" with the tables "meta", "conversations"
// and "messages". The file is opened on the first query, on a worker thread of the
// database's own; every statement runs there, one job at a time, in the order issued.
// A database that cannot be opened fails the queries with SQLite's error (StoreUnavailable
// for a folder that cannot be written) and is tried again at the next one. A damaged file,
// found at opening, by the quick check that runs beside the first queries (StoreCheck) or by
// a later query, is moved aside and rebuilt (openStore), and storeRebuilt tells of it.
// Create and use it on one thread (the GUI thread); results are delivered there.
class AppDatabase : public QObject, public WatchHost
{
    Q_OBJECT
public:
    static constexpr int schemaVersion = kSchemaVersion;
    static constexpr const char *kFileName = "wexa.sqlite";

    // "wexa.sqlite" in the per-user application support directory.
    explicit AppDatabase(QObject *parent = nullptr);
    // The given file instead (tools and benchmarks).
    explicit AppDatabase(const QString &filePath, QObject *parent = nullptr);
    // Finishes the queued jobs and closes the connection. Callers still waiting then are
    // never resumed: the database is meant to live as long as its users.
    ~AppDatabase() override;

    ChatDao &chatDao() { return *_chatDao; }

    // Runs job(DbConnection &) on the worker and resumes the caller on this thread with its
    // result. A job is atomic: it runs in a transaction of its own (a savepoint), and
    // returns only after that is committed. Exceptions thrown by the job (SQLite::Exception
    // for SQLite's errors) reach the caller.
    template <typename F> auto run(F job) -> QCoro::Task<std::invoke_result_t<F &, DbConnection &>>
    {
        using R = std::invoke_result_t<F &, DbConnection &>;
        auto dbJob = std::make_shared<DbJob>();
        if constexpr (std::is_void_v<R>) {
            dbJob->body = [job = std::move(job)](DbConnection &c) mutable { job(c); };
            co_await detail::JobAwaiter(*_worker, dbJob);
        } else {
            auto result = std::make_shared<std::optional<R>>();
            dbJob->body = [job = std::move(job), result](DbConnection &c) mutable {
                result->emplace(job(c));
            };
            co_await detail::JobAwaiter(*_worker, dbJob);
            co_return std::move(**result);
        }
    }

    // A live query over the given tables; see QueryStream.
    template <typename T>
    QueryStream<T> watch(TableSet readTables, std::function<T(DbConnection &)> query)
    {
        return QueryStream<T>(*this, readTables, std::move(query));
    }

    DbStats stats() const { return _worker->stats(); }

    // WatchHost: registers a watch; hands fn to this object's thread (from any thread).
    void addWatch(std::shared_ptr<WatchEntry> entry) override
    {
        _worker->addWatch(std::move(entry));
    }
    void postToOwner(std::function<void()> fn) override;

Q_SIGNALS:
    // The store was found damaged and replaced by a fresh one; emitted once per rebuild.
    void storeRebuilt(const wexa::db::StoreRebuild &rebuild);

private:
    static DbWorker::Opener _openConnection(std::optional<QString> filePath);

    std::unique_ptr<DbWorker> _worker;
    std::unique_ptr<ChatDao> _chatDao;
};

} // namespace wexa::db
