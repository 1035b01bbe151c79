// Title-bar theme: the decision from each system's preference value, and on Linux the
// colour-scheme portal followed over a real private session bus.
#include "title_bar_theme.h"

#include <run_task.h>

#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include "color_scheme_portal_linux.h"

#include <QDBusContext>
#include <QDBusMessage>
#endif

using namespace wexa::platform;

namespace
{

struct DecisionCase {
    std::optional<quint32> value;
    bool windowsDark;
    bool portalDark;
};

TEST(TitleBarThemeDecision, FollowsEachSystemsPreferenceValue)
{
    const DecisionCase cases[] = {
        {std::nullopt, false, false}, // absent: light on both
        {0u, true, false},            // registry 0 = dark; portal 0 = no preference
        {1u, false, true},            // registry 1 = light; portal 1 = prefer dark
        {2u, false, false},           // portal 2 = prefer light
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? int(*c.value) : -1);
        EXPECT_EQ(darkFromAppsUseLightTheme(c.value), c.windowsDark);
        EXPECT_EQ(darkFromPortalColorScheme(c.value), c.portalDark);
    }
}

#ifndef Q_OS_WIN

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Stands in for the desktop portal on the private bus: answers Read like the real one
// (a variant inside a variant) and sends SettingChanged on request.
class FakeSettingsPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariant scheme = QVariant::fromValue(quint32(0));

    void change(const QString &ns, const QString &key, const QVariant &value)
    {
        Q_EMIT SettingChanged(ns, key, QDBusVariant(value));
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        if (ns != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("no such setting"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

Q_SIGNALS:
    void SettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);
};

class PortalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), "fake-portal"));
        ASSERT_TRUE(_bus->isConnected());
        ASSERT_TRUE(_bus->registerObject(kPortalPath, &portal,
                                         QDBusConnection::ExportAllSlots |
                                             QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(_bus->registerService(kPortalService));
    }
    void TearDown() override
    {
        _bus->unregisterService(kPortalService);
        _bus->unregisterObject(kPortalPath);
        _bus.reset();
        QDBusConnection::disconnectFromBus("fake-portal");
    }
    void withdraw() { _bus->unregisterService(kPortalService); }

    FakeSettingsPortal portal;

private:
    std::unique_ptr<QDBusConnection> _bus;
};

std::vector<std::optional<quint32>> readOnce(ColorSchemePortal &reader)
{
    std::vector<std::optional<quint32>> seen;
    QObject::connect(&reader, &ColorSchemePortal::schemeRead, &reader,
                     [&seen](std::optional<quint32> v) { seen.push_back(v); });
    reader.start();
    EXPECT_TRUE(wexa::testing::waitUntil([&] { return !seen.empty(); }));
    return seen;
}

TEST_F(PortalTest, ReadsTheSchemeAndRejectsNonsense)
{
    const std::pair<QVariant, std::optional<quint32>> cases[] = {
        {QVariant::fromValue(quint32(1)), 1u},
        {QVariant::fromValue(quint32(2)), 2u},
        {QVariant::fromValue(QStringLiteral("dark")), std::nullopt},
    };
    for (const auto &[answer, expected] : cases) {
        SCOPED_TRACE(answer.toString().toStdString());
        portal.scheme = answer;
        ColorSchemePortal reader(QDBusConnection::sessionBus());
        const auto seen = readOnce(reader);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.front(), expected);
    }
}

TEST_F(PortalTest, MissingPortalGivesNoValue)
{
    withdraw();
    ColorSchemePortal reader(QDBusConnection::sessionBus());
    const auto seen = readOnce(reader);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front(), std::nullopt);
}

TEST_F(PortalTest, WindowFollowsThePreferenceAsItChanges)
{
    portal.scheme = QVariant::fromValue(quint32(1));
    QWindow window;
    std::vector<bool> applied;
    auto *theme = TitleBarTheme::follow(&window);
    QObject::connect(theme, &TitleBarTheme::applied, theme,
                     [&applied](bool dark) { applied.push_back(dark); });
    ASSERT_TRUE(wexa::testing::waitUntil([&] { return applied.size() == 1; }));
    EXPECT_TRUE(theme->dark());

    const auto appearance = QStringLiteral("org.freedesktop.appearance");
    portal.change(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(quint32(2)));
    // Other settings are not the colour scheme and must not re-apply anything.
    portal.change(appearance, QStringLiteral("accent-color"), QVariant::fromValue(quint32(1)));
    portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                  QVariant::fromValue(quint32(1)));
    portal.change(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(quint32(1)));
    ASSERT_TRUE(wexa::testing::waitUntil([&] { return applied.size() >= 3; }));
    EXPECT_EQ(applied, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(theme->dark());
}

// A private session bus for this test binary, so nothing of the desktop's leaks in.
class PrivateBus
{
public:
    bool start()
    {
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (!_daemon.waitForStarted(10000))
            return false;
        while (!_daemon.canReadLine())
            if (!_daemon.waitForReadyRead(10000))
                return false;
        const QByteArray address = _daemon.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        return !address.isEmpty();
    }
    ~PrivateBus()
    {
        _daemon.terminate();
        _daemon.waitForFinished(5000);
    }

private:
    QProcess _daemon;
};

#endif

} // namespace

int main(int argc, char **argv)
{
#ifndef Q_OS_WIN
    PrivateBus bus;
    if (!bus.start()) {
        fprintf(stderr, "cannot start dbus-daemon\n");
        return 1;
    }
#endif
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_title_bar_theme.moc"
