/*
 * Turns a one-off D-Bus Read and the later SettingChanged signals into schemeRead. Both paths pass
 * their value through schemeOf(), which strips the variants and yields a number or nothing. No
 * value is kept here, so a listener has to remember the latest one itself.
 */
#include "color_scheme_portal_linux.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace wexa::platform
{

namespace
{

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
constexpr int kReadTimeoutMs = 5000;

// Read answers a variant inside a variant; SettingChanged carries one level.
std::optional<quint32> schemeOf(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.metaType() == QMetaType::fromType<quint32>())
        return value.value<quint32>();
    // A signed value passes only when it is not negative: 1 gives 1, while -1 or a string gives
    // nullopt.
    if (value.metaType() == QMetaType::fromType<qint32>() && value.value<qint32>() >= 0)
        return quint32(value.value<qint32>());
    return std::nullopt;
}

} // namespace

ColorSchemePortal::ColorSchemePortal(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), _bus(bus)
{
}

void ColorSchemePortal::start()
{
    // Without a bus the answer is emitted inside start(), so connect to schemeRead before calling
    // it.
    if (!_bus.isConnected()) {
        Q_EMIT schemeRead(std::nullopt);
        return;
    }
    // Subscribes before reading, so that a change made while the read is under way is not missed.
    _bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(_onSettingChanged(QDBusMessage)));

    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    call.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, kReadTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        // The watcher is still emitting its signal, so it cannot be deleted directly.
        watcher->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError()) {
            Q_EMIT schemeRead(std::nullopt);
            return;
        }
        Q_EMIT schemeRead(schemeOf(QVariant::fromValue(reply.value())));
    });
}

void ColorSchemePortal::_onSettingChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    // The signal serves every setting of the portal; its arguments are namespace, key and value,
    // and other keys are ignored.
    if (arguments.size() == 3 && arguments[0].toString() == kNamespace &&
        arguments[1].toString() == kKey)
        Q_EMIT schemeRead(schemeOf(arguments[2]));
}

} // namespace wexa::platform
