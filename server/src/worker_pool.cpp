#include "worker_pool.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace wexa::server
{

WorkerPool::WorkerPool(std::size_t threads, std::size_t maxQueued) : _maxQueued(maxQueued)
{
    for (std::size_t i = 0; i < threads; ++i)
        _threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::setPoster(Poster poster)
{
    std::lock_guard lock(_mutex);
    _poster = std::move(poster);
}

bool WorkerPool::submit(Task work, Task done)
{
    {
        std::lock_guard lock(_mutex);
        if (_stopping || _queue.size() >= _maxQueued)
            return false;
        _queue.emplace_back(std::move(work), std::move(done));
    }
    _wake.notify_one();
    return true;
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _queue.clear();
    }
    _wake.notify_all();
    for (auto &t : _threads)
        if (t.joinable())
            t.join();
    _threads.clear();
}

void WorkerPool::run()
{
#ifdef __linux__
    // Hashing must not take the cores from the I/O thread: at a lower priority a worker
    // yields the moment a request or frame arrives. Linux keeps a nice value per thread.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), workerNice);
#endif
    for (;;) {
        std::pair<Task, Task> job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping)
                return;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        job.first();
        std::unique_lock lock(_mutex);
        if (_stopping)
            return;
        if (_poster) {
            // Posting under the lock: stop() cannot finish while a completion is handed over.
            _poster(std::move(job.second));
        } else {
            lock.unlock();
            job.second();
        }
    }
}

} // namespace wexa::server
