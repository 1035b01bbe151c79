#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wexa::server
{

// Threads for CPU-heavy work (password hashing) so that the I/O thread keeps serving. Work
// runs on a worker; its completion runs back on the I/O thread through the poster that the
// network installs. The queue is bounded: a full pool refuses more work at once.
class WorkerPool
{
public:
    using Task = std::function<void()>;
    using Poster = std::function<void(Task)>;

    WorkerPool(std::size_t threads, std::size_t maxQueued);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Where completions run; without one they run on the worker (tools, tests).
    void setPoster(Poster poster);
    // Runs work on a worker, then done with its effects visible on the I/O thread. False, and
    // nothing runs, when the queue is full or the pool has stopped.
    bool submit(Task work, Task done);
    // Drops queued work and joins the threads; completions not yet posted are dropped.
    void stop();

private:
    static constexpr int workerNice = 10;
    void run();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::pair<Task, Task>> _queue;
    std::vector<std::thread> _threads;
    Poster _poster;
    std::size_t _maxQueued;
    bool _stopping = false;
};

} // namespace wexa::server
