/*
 * Lets a test run a real WsClient against a local WsFixture server and look at how each request
 * ended. launch() starts a task and returns a shared Outcome at once; the test then calls
 * finished() to wait for it and reads the value or the error. ClientHarness builds the client with
 * short, repeatable timing and records its states, back-off delays and token requests. Tests
 * change the server's settings first and then call startReady() or start().
 */
#pragma once

// A WsClient wired to a WsFixture with fast clocks, recording what tests look at.

#include "run_task.h"
#include "ws_client.h"
#include "ws_errors.h"
#include "ws_fixture.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace wexa::testing
{

using namespace std::chrono_literals;

// The outcome of a task started now and finished later.
template <typename T> struct Outcome {
    // Set last, after value or error, so whoever sees it true can read either one.
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    // what() of the failure, "" when it succeeded.
    std::string errorText() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception &e) {
            return e.what();
        }
        return {};
    }
    // False for a success and for a task still running, as well as for any other exception type.
    template <typename E> bool failedWith() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

namespace detail
{
// The coroutine holds its own reference to the outcome, so a test may drop its pointer while the
// task still runs.
template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
// std::optional cannot hold void, so an empty std::monostate marks success.
inline QCoro::Task<void> collectVoid(QCoro::Task<void> task,
                                     std::shared_ptr<Outcome<std::monostate>> out)
{
    try {
        co_await std::move(task);
        out->value.emplace();
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
} // namespace detail

template <typename T> std::shared_ptr<Outcome<T>> launch(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    detail::collect(std::move(task), out);
    return out;
}

inline std::shared_ptr<Outcome<std::monostate>> launch(QCoro::Task<void> task)
{
    auto out = std::make_shared<Outcome<std::monostate>>();
    detail::collectVoid(std::move(task), out);
    return out;
}

// A back-off wait that lasts until the test releases it (or 10 s pass).
inline QCoro::Task<void> heldSleep(WsPending<bool> gate)
{
    co_await gate.wait(10s);
}

template <typename T> bool finished(const std::shared_ptr<Outcome<T>> &out)
{
    return waitUntil([&] { return out->done; });
}

// The client is the last member and so is destroyed first, while the server and the lists its
// callbacks write to still exist. Those callbacks capture this, so a harness must stay where it
// was built.
struct ClientHarness {
    WsFixture server;
    std::vector<std::chrono::milliseconds> sleeps; // back-off delays asked for
    bool holdSleeps = false;                       // back-off waits last until releaseSleeps()
    std::vector<WsPending<bool>> gates;
    std::vector<WsState> states;
    int tokenRequests = 0;
    std::unique_ptr<WsClient> client;

    explicit ClientHarness(std::chrono::milliseconds ackTimeout = 5000ms,
                           std::chrono::milliseconds pingInterval = 25000ms)
    {
        WsTiming timing;
        timing.ackTimeout = ackTimeout;
        timing.pingInterval = pingInterval;
        // A constant in place of randomness makes the back-off delays repeatable.
        timing.random = [] { return 0.5; };
        timing.sleep = [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            sleeps.push_back(delay);
            if (!holdSleeps)
                return QCoro::sleepFor(1ms);
            gates.emplace_back();
            return heldSleep(gates.back());
        };
        client = std::make_unique<WsClient>(
            QStringLiteral("dev-1"), server.url(),
            [this]() -> QCoro::Task<QString> {
                // Tokens are numbered from 1, so the first request yields "tok1" and the next
                // "tok2".
                co_return QStringLiteral("tok%1").arg(++tokenRequests);
            },
            std::move(timing));
        QObject::connect(client.get(), &WsClient::states, client.get(),
                         [this](WsState s) { states.push_back(s); });
    }

    void releaseSleeps()
    {
        // Frees only the waits begun so far; while holdSleeps stays true, the next back-off is
        // held again.
        for (auto &gate : gates)
            gate.complete(true);
    }

    bool waitState(WsState state)
    {
        return waitUntil([&] { return client->state() == state; });
    }
    bool startReady()
    {
        client->start();
        return waitState(WsState::ready);
    }
    int count(WsState state) const
    {
        return static_cast<int>(std::count(states.begin(), states.end(), state));
    }
};

} // namespace wexa::testing
