#include "detached.h"

#include <QDebug>

#include <exception>

namespace wexa
{

namespace
{
QCoro::Task<void> guarded(QCoro::Task<void> task, QString failurePrefix)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << failurePrefix + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << failurePrefix + QStringLiteral("unknown error");
    }
}
} // namespace

void runDetached(QCoro::Task<void> task, QString failurePrefix)
{
    // QCoro tasks start at once and finish on their own when their handle is dropped.
    [[maybe_unused]] auto running = guarded(std::move(task), std::move(failurePrefix));
}

} // namespace wexa
