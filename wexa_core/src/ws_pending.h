#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace wexa
{

// One awaited outcome: completed or failed once (later calls are ignored), awaited by at
// most one coroutine. The waiter resumes from the event loop, never on the completer's
// stack, so completing from inside a socket's signal cannot re-enter the socket.
// Copies share the outcome.
template <typename T> class WsPending
{
    struct State {
        bool done = false;
        bool timedOut = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };

public:
    WsPending() : _s(std::make_shared<State>()) {}

    bool isDone() const { return _s->done; }

    void complete(T value)
    {
        if (_s->done)
            return;
        _s->value.emplace(std::move(value));
        finish(_s);
    }

    void fail(std::exception_ptr error)
    {
        if (_s->done)
            return;
        _s->error = std::move(error);
        finish(_s);
    }

    // The value, or nullopt when the time-out passed first; rethrows a failure.
    auto wait(std::chrono::milliseconds timeout) const { return Awaiter{_s, timeout}; }
    // The same without a time-out: only for waits whose owner completes them on every path.
    auto wait() const { return Awaiter{_s, std::nullopt}; }

private:
    static void finish(const std::shared_ptr<State> &s)
    {
        s->done = true;
        if (auto waiter = std::exchange(s->waiter, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    struct Awaiter {
        std::shared_ptr<State> s;
        std::optional<std::chrono::milliseconds> timeout;

        bool await_ready() const noexcept { return s->done; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            s->waiter = handle;
            if (timeout)
                QTimer::singleShot(*timeout, QCoreApplication::instance(),
                                   [weak = std::weak_ptr<State>(s)] {
                                       auto s = weak.lock();
                                       if (!s || s->done)
                                           return;
                                       s->timedOut = true;
                                       finish(s);
                                   });
        }
        std::optional<T> await_resume()
        {
            if (s->timedOut)
                return std::nullopt;
            if (s->error)
                std::rethrow_exception(s->error);
            return std::move(s->value);
        }
    };

    std::shared_ptr<State> _s;
};

} // namespace wexa
