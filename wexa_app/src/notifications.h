#pragma once

#include "desktop_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace wexa
{

// Desktop notifications for new chat messages. When the desktop offers no notification
// service, notifications are off for the rest of the run; no operation ever fails.
class LocalNotifications
{
public:
    // The app-wide instance on this platform's notifier, made at first use.
    static LocalNotifications &instance();

    explicit LocalNotifications(std::unique_ptr<platform::DesktopNotifier> notifier);
    LocalNotifications(const LocalNotifications &) = delete;
    LocalNotifications &operator=(const LocalNotifications &) = delete;

    // Registers the app with the platform notifier; does nothing once that succeeded.
    QCoro::Task<void> init();

    // Shows one notification, the title line above the body line; nothing before init succeeded.
    QCoro::Task<void> showMessage(QString title, QString body);

    bool isReady() const { return _ready; }

private:
    std::unique_ptr<platform::DesktopNotifier> _notifier;
    bool _ready = false;
};

} // namespace wexa
