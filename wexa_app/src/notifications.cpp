#include "notifications.h"

#include <QDebug>

#include <exception>

namespace wexa
{

namespace
{

platform::NotifierIdentity identity()
{
    return {QStringLiteral("Wexa"), QStringLiteral("Wexa.Desktop"),
            QStringLiteral("0f5a4a3c-9c60-4f3e-8a35-6b1f3c2d7e91")};
}

} // namespace

LocalNotifications &LocalNotifications::instance()
{
    // Never destroyed: it may be used until the very end of the program.
    static auto *const notifications = new LocalNotifications(platform::createDesktopNotifier());
    return *notifications;
}

LocalNotifications::LocalNotifications(std::unique_ptr<platform::DesktopNotifier> notifier)
    : _notifier(std::move(notifier))
{
}

QCoro::Task<void> LocalNotifications::init()
{
    if (_ready || !_notifier)
        co_return;
    try {
        _ready = co_await _notifier->init(identity());
    } catch (const std::exception &e) {
        qInfo().noquote() << "notifications init failed:" << e.what();
        _ready = false;
    } catch (...) {
        _ready = false;
    }
}

QCoro::Task<void> LocalNotifications::showMessage(QString title, QString body)
{
    if (!_ready)
        co_return;
    try {
        co_await _notifier->show(std::move(title), std::move(body));
    } catch (...) {
        // A notification that could not be shown is simply not shown.
    }
}

} // namespace wexa
