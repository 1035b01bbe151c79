#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QtGlobal>

#include <memory>

class QDBusConnection;

namespace wexa::platform
{

// Who the notifications come from, as the platform registers it.
struct NotifierIdentity {
    QString appName;
    QString appUserModelId; // Windows: the application user model id
    QString activatorId;    // Windows: the COM activator GUID, without braces
};

// The desktop's notification service. Neither operation throws.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;

    // Registers the identity and checks that the service can be reached; false when it cannot.
    virtual QCoro::Task<bool> init(NotifierIdentity identity) = 0;

    // Shows one notification of two plain text lines (title, then body) that replaces no other;
    // false when it was not shown.
    virtual QCoro::Task<bool> show(QString title, QString body) = 0;
};

// The notifier of this platform.
std::unique_ptr<DesktopNotifier> createDesktopNotifier();

#ifndef Q_OS_WIN
// The org.freedesktop.Notifications notifier on a given bus; the default uses the session bus.
std::unique_ptr<DesktopNotifier> createDesktopNotifier(const QDBusConnection &bus);
#endif

} // namespace wexa::platform
