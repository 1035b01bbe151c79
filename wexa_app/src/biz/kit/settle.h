#pragma once

#include <QCoro/QCoroTask>

#include <exception>

namespace wexa
{

// Waits for a task that is already running and keeps its value, or the first failure of a
// group in failure; every task of a group is waited for, so none outlives the page's wait.
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, T &value, std::exception_ptr &failure)
{
    try {
        value = co_await std::move(task);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
}

} // namespace wexa
