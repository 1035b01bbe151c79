/*
 * Lets synchronous test code wait for asynchronous work by running a nested Qt event loop.
 * runTask() passes the task to a small wrapper coroutine, which stores the value or the exception
 * in runTask()'s locals, sets done and quits the loop; runTask() then returns or rethrows.
 * waitUntil() covers state that no task reports, by polling a condition under a deadline.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace wexa::testing
{

struct TaskTimeout : std::runtime_error {
    TaskTimeout() : std::runtime_error("task timed out") {}
};

namespace detail
{
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T> &out, std::exception_ptr &error,
                          bool &done, QEventLoop &loop)
{
    try {
        out.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr &error, bool &done,
                                     QEventLoop &loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

// Runs a task to completion on a local event loop; rethrows its exception.
// A task that does not finish within timeoutMs throws TaskTimeout (the frame is leaked).
template <typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 15000)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::captureVoid(std::move(task), error, done, loop);
        // A task that finishes without suspending has set done by now. Its quit() came before
        // exec() and has no effect there, so entering the loop would wait for the timeout.
        if (!done)
            loop.exec();
        if (!done)
            throw TaskTimeout();
        if (error)
            std::rethrow_exception(error);
    } else {
        // Optional, so T needs no default constructor; past the done and error checks it holds a
        // value.
        std::optional<T> out;
        auto runner = detail::capture(std::move(task), out, error, done, loop);
        if (!done)
            loop.exec();
        if (!done)
            throw TaskTimeout();
        if (error)
            std::rethrow_exception(error);
        return std::move(*out);
    }
}

// Processes events until pred() holds or timeoutMs passes; returns pred().
template <typename Pred> bool waitUntil(Pred pred, int timeoutMs = 10000)
{
    QEventLoop loop;
    QTimer poll;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (pred())
        return true;
    poll.start(5);
    deadline.start(timeoutMs);
    loop.exec();
    // Evaluated again, so a condition that became true between the last 5 ms poll and the deadline
    // still counts.
    return pred();
}

} // namespace wexa::testing
