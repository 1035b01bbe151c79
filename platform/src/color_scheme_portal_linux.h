#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <optional>

namespace wexa::platform
{

// The desktop portal's colour-scheme preference ("org.freedesktop.appearance" /
// "color-scheme" of org.freedesktop.portal.Settings): one asynchronous read at start, then
// every SettingChanged for that key. The portal is never auto-started on its behalf.
class ColorSchemePortal : public QObject
{
    Q_OBJECT
public:
    explicit ColorSchemePortal(const QDBusConnection &bus, QObject *parent = nullptr);

    void start();

Q_SIGNALS:
    // The current value; nullopt when the portal did not answer or answered nonsense.
    void schemeRead(std::optional<quint32> value);

private Q_SLOTS:
    // Takes the whole message: a typed slot would need its argument types registered first.
    void _onSettingChanged(const QDBusMessage &message);

private:
    QDBusConnection _bus;
};

} // namespace wexa::platform
