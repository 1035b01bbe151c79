#include "desktop_notifier.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QVariantMap>

#include <chrono>

namespace wexa::platform
{

namespace
{

const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotifyInterface = QStringLiteral("org.freedesktop.Notifications");

// The program's start waits for init: a stuck service must not hold it up for long.
constexpr int kInitTimeoutMs = 3000;
constexpr int kShowTimeoutMs = 10000;

// Sends a call and waits for its answer; the call's own time-out bounds the wait.
QCoro::Task<QDBusMessage> callAsync(QDBusConnection bus, QDBusMessage call, int timeoutMs)
{
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, timeoutMs));
    if (!watcher.isFinished()) {
        // Extra margin so that a call whose time-out never fires still ends the wait.
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished,
                       std::chrono::milliseconds(timeoutMs + 1000));
    }
    if (!watcher.isFinished())
        co_return call.createErrorReply(QDBusError::Timeout, QStringLiteral("no answer"));
    co_return watcher.reply();
}

class FreedesktopNotifier final : public DesktopNotifier
{
public:
    explicit FreedesktopNotifier(const QDBusConnection &bus) : _bus(bus) {}

    QCoro::Task<bool> init(NotifierIdentity identity) override
    {
        _appName = identity.appName;
        if (!_bus.isConnected()) {
            qInfo().noquote() << "notifications init failed: no session bus";
            co_return false;
        }
        auto call = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface,
                                                   QStringLiteral("GetCapabilities"));
        const QDBusMessage reply = co_await callAsync(_bus, call, kInitTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qInfo().noquote() << "notifications init failed:" << reply.errorMessage();
            co_return false;
        }
        // A service that reads markup in the body would otherwise render what a peer wrote
        // (links, images) instead of showing it as text.
        _escapeBody =
            reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
        co_return true;
    }

    QCoro::Task<bool> show(QString title, QString body) override
    {
        auto call = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface,
                                                   QStringLiteral("Notify"));
        call << _appName << uint(0) /* replaces no other */ << QString() /* no icon */ << title
             << (_escapeBody ? body.toHtmlEscaped() : body) << QStringList() /* no actions */
             << QVariantMap() << int(-1) /* the service's default expiry */;
        const QDBusMessage reply = co_await callAsync(_bus, call, kShowTimeoutMs);
        co_return reply.type() == QDBusMessage::ReplyMessage;
    }

private:
    QDBusConnection _bus;
    QString _appName;
    bool _escapeBody = false;
};

} // namespace

std::unique_ptr<DesktopNotifier> createDesktopNotifier(const QDBusConnection &bus)
{
    return std::make_unique<FreedesktopNotifier>(bus);
}

std::unique_ptr<DesktopNotifier> createDesktopNotifier()
{
    return createDesktopNotifier(QDBusConnection::sessionBus());
}

} // namespace wexa::platform
