#pragma once

#include "db_worker.h"
#include "tables.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace wexa::db
{

// What a watch needs from its database: registration with the worker, and a way back to the
// subscriber's thread.
class WatchHost
{
public:
    virtual void addWatch(std::shared_ptr<WatchEntry> entry) = 0;
    virtual void postToOwner(std::function<void()> fn) = 0;

protected:
    ~WatchHost() = default;
};

// One subscription to a QueryStream; deleting it (or its parent) ends the subscription.
class WatchHandle : public QObject
{
    Q_OBJECT
public:
    WatchHandle(QObject *parent, std::shared_ptr<WatchEntry> entry, std::function<void()> release);
    ~WatchHandle() override;

private:
    std::shared_ptr<WatchEntry> _entry;
    std::function<void()> _release;
};

// How an undelivered watch result folds into the newer one that replaces it: by default the
// newer one is all that counts. A result that describes changes (since the previous result)
// overloads this in its own namespace, so that coalesced deliveries lose none.
template <typename T> void foldUndelivered(T &, T &&) {}

namespace detail
{
// Hands results from the worker to the subscriber's thread, keeping only the newest one
// while a delivery is pending.
template <typename T> struct WatchSink {
    std::mutex mutex;
    std::optional<T> latest;
    bool posted = false;
    // Subscriber's thread only.
    QPointer<WatchHandle> handle;
    std::function<void(const T &)> fn;

    // Worker: stores result; true when a delivery must be posted.
    bool offer(T result)
    {
        std::lock_guard lock(mutex);
        if (latest)
            foldUndelivered(result, std::move(*latest));
        latest = std::move(result);
        return !std::exchange(posted, true);
    }

    void deliver()
    {
        std::optional<T> value;
        {
            std::lock_guard lock(mutex);
            value = std::move(latest);
            latest.reset();
            posted = false;
        }
        if (value && handle && fn)
            fn(*value);
    }
};
} // namespace detail

// A watchable query: each subscriber gets the current result, then a new result after every
// committed change to the tables the query reads, on the subscriber's (GUI) thread. Results
// that pile up while the GUI is busy are coalesced into one delivery of the newest.
template <typename T> class QueryStream
{
public:
    using Query = std::function<T(DbConnection &)>;
    // Given the conversation rows changed since its previous run (all on the first run of each
    // subscription).
    using IncrementalQuery = std::function<T(DbConnection &, const RowChanges &)>;

    QueryStream(WatchHost &db, TableSet readTables, Query query)
        : _db(&db), _tables(readTables),
          _query(
              [query = std::move(query)](DbConnection &c, const RowChanges &) { return query(c); })
    {
    }
    // query is a factory: each subscription gets a query of its own, which may keep what it
    // read last.
    QueryStream(WatchHost &db, TableSet readTables, std::function<IncrementalQuery()> query)
        : _db(&db), _tables(readTables), _makeQuery(std::move(query))
    {
    }

    // fn(const T &) is called until context is destroyed or the returned handle is deleted.
    template <typename Fn> WatchHandle *subscribe(QObject *context, Fn fn) const;

private:
    WatchHost *_db;
    TableSet _tables;
    IncrementalQuery _query;
    std::function<IncrementalQuery()> _makeQuery;
};

template <typename T>
template <typename Fn>
WatchHandle *QueryStream<T>::subscribe(QObject *context, Fn fn) const
{
    auto sink = std::make_shared<detail::WatchSink<T>>();
    sink->fn = std::move(fn);
    auto entry = std::make_shared<WatchEntry>();
    entry->tables = _tables;
    WatchHost *db = _db;
    entry->run = [query = _makeQuery ? _makeQuery() : _query, sink, db](DbConnection &connection,
                                                                        const RowChanges &changes) {
        if (sink->offer(query(connection, changes)))
            db->postToOwner([sink] { sink->deliver(); });
    };
    auto *handle = new WatchHandle(context, entry, [sink] { sink->fn = nullptr; });
    sink->handle = handle;
    _db->addWatch(std::move(entry));
    return handle;
}

} // namespace wexa::db
