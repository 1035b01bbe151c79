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
#include <QDBusVariant>

#include <cstdio>
#include <cstring>
#endif

using namespace wexa::platform;

namespace
{

// One raw preference value with the answer expected from each of the two decision functions, which
// read the same number differently.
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
const QString kControlService = QStringLiteral("org.wexa.test.PortalControl");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// Stands in for the desktop portal: answers Read like the real one (a variant inside a
// variant). Runs in a child process so that the code under test meets it only over the bus.
class FakeSettingsPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // A QVariant rather than a number, so that SetSchemeText can make Read answer with a value of
    // the wrong type.
    QVariant scheme = QVariant::fromValue(quint32(0));

public Q_SLOTS:
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        if (ns != kAppearance || key != kColorScheme) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("no such setting"));
            // The error reply has already been sent, so QtDBus does not send this empty value.
            return {};
        }
        // The declared return type supplies the outer variant and its content is a second one, so
        // a client has to unwrap twice to reach the number.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

Q_SIGNALS:
    void SettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);
};

// The test's handle on the fake, with plain argument types only.
class PortalControl : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.wexa.test.PortalControl")
public:
    explicit PortalControl(FakeSettingsPortal *portal) : _portal(portal) {}

public Q_SLOTS:
    // Changes only what later Read calls answer; no signal goes out.
    void SetScheme(uint value) { _portal->scheme = QVariant::fromValue(quint32(value)); }
    void SetSchemeText(const QString &value) { _portal->scheme = value; }
    // Emits the signal but leaves the stored scheme alone. After SetScheme(1) and Change(..., 2),
    // Read still answers 1, so a follower has to use the value carried by the signal.
    void Change(const QString &ns, const QString &key, uint value)
    {
        Q_EMIT _portal->SettingChanged(ns, key, QDBusVariant(QVariant::fromValue(quint32(value))));
    }
    // Gives up only the portal's name. The control name stays registered, so the process can still
    // be reached by the test.
    void Withdraw() { QDBusConnection::sessionBus().unregisterService(kPortalService); }

private:
    FakeSettingsPortal *_portal;
};

// Body of the child process. Both objects are registered before the names, so a client that sees a
// name also finds the object behind it.
int runFakePortal(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeSettingsPortal portal;
    PortalControl control(&portal);
    auto bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(kPortalPath, &portal,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerObject(QStringLiteral("/control"), &control,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(kControlService) || !bus.registerService(kPortalService))
        return 1;
    std::puts("ready");
    // SetUp in the parent waits for this line. Output to a pipe is buffered and exec() does not
    // return here, so without the flush the parent would time out.
    std::fflush(stdout);
    return app.exec();
}

// Starts a new fake portal process for each test, so every test begins with scheme 0 and with the
// portal's name registered, whatever the previous test changed or withdrew.
class PortalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs this same binary again; main() sees the argument and becomes the portal instead of
        // running tests. The child inherits the private bus address from the environment.
        _fake.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fake-portal")});
        ASSERT_TRUE(_fake.waitForStarted(10000));
        // Data may arrive without a complete line, so the loop goes on until a newline is there.
        while (!_fake.canReadLine())
            ASSERT_TRUE(_fake.waitForReadyRead(10000)) << "fake portal did not start";
    }
    void TearDown() override
    {
        _fake.terminate();
        // Waiting for the exit frees both bus names before the next test's child asks for them.
        _fake.waitForFinished(10000);
    }

    // Blocks until the child has replied, so a state change is in place when this returns.
    // Arguments must have the slot's exact types, hence uint(1) at the callers. A failed assertion
    // here leaves only this helper, not the calling test.
    template <typename... Args> void control(const char *method, Args... args)
    {
        auto call = QDBusMessage::createMethodCall(kControlService, QStringLiteral("/control"),
                                                   kControlService, QLatin1String(method));
        call.setArguments({QVariant::fromValue(args)...});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

private:
    QProcess _fake;
};

// Connects before start() so that no result can be missed, then returns everything received by the
// time the wait ends. After a time-out the vector is empty, and callers check its size before
// using front().
std::vector<std::optional<quint32>> readOnce(ColorSchemePortal &reader)
{
    std::vector<std::optional<quint32>> seen;
    QObject::connect(&reader, &ColorSchemePortal::schemeRead, &reader,
                     [&seen](std::optional<quint32> v) { seen.push_back(v); });
    reader.start();
    EXPECT_TRUE(wexa::testing::waitUntil([&] { return !seen.empty(); }));
    return seen;
}

// First in the file: it must work in a process that has done nothing with D-Bus types yet.
TEST_F(PortalTest, WindowFollowsThePreferenceAsItChanges)
{
    // Set before follow() so that the first value applied is already dark.
    control("SetScheme", uint(1));
    QWindow window;
    std::vector<bool> applied;
    auto *theme = TitleBarTheme::follow(&window);
    QObject::connect(theme, &TitleBarTheme::applied, theme,
                     [&applied](bool dark) { applied.push_back(dark); });
    ASSERT_TRUE(wexa::testing::waitUntil([&] { return applied.size() == 1; }));
    EXPECT_TRUE(theme->dark());

    // Value 2 gives light and the final 1 gives dark again, so with the initial read the sequence
    // is true, false, true. Signals from one sender arrive in order, so the unrelated changes are
    // delivered before the last one.
    control("Change", kAppearance, kColorScheme, uint(2));
    // Other settings are not the colour scheme and must not re-apply anything.
    control("Change", kAppearance, QStringLiteral("accent-color"), uint(1));
    control("Change", QStringLiteral("org.gnome.desktop.interface"), kColorScheme, uint(1));
    control("Change", kAppearance, kColorScheme, uint(1));
    // With >= a surplus application ends the wait and shows up in the comparison, instead of
    // running into the time-out.
    ASSERT_TRUE(wexa::testing::waitUntil([&] { return applied.size() >= 3; }));
    EXPECT_EQ(applied, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(theme->dark());
}

TEST_F(PortalTest, ReadsTheSchemeAndRejectsNonsense)
{
    const std::pair<std::optional<uint>, std::optional<quint32>> cases[] = {
        {1u, 1u}, {2u, 2u}, {std::nullopt, std::nullopt}, // answered as the text "dark"
    };
    for (const auto &[scheme, expected] : cases) {
        SCOPED_TRACE(scheme ? int(*scheme) : -1);
        if (scheme)
            control("SetScheme", *scheme);
        else
            control("SetSchemeText", QStringLiteral("dark"));
        // A new reader for each case, so every result comes from its own start() and not from an
        // earlier answer.
        ColorSchemePortal reader(QDBusConnection::sessionBus());
        const auto seen = readOnce(reader);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.front(), expected);
    }
}

TEST_F(PortalTest, MissingPortalGivesNoValue)
{
    // With nobody owning the name, the reader must still report once, with no value, rather than
    // stay silent.
    control("Withdraw");
    ColorSchemePortal reader(QDBusConnection::sessionBus());
    const auto seen = readOnce(reader);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front(), std::nullopt);
}

// A private session bus for this test binary, so nothing of the desktop's leaks in.
class PrivateBus
{
public:
    bool start()
    {
        // Without forking, the daemon remains our direct child and terminate() in the destructor
        // reaches it. The address it prints is the first line on its standard output.
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (!_daemon.waitForStarted(10000))
            return false;
        while (!_daemon.canReadLine())
            if (!_daemon.waitForReadyRead(10000))
                return false;
        const QByteArray address = _daemon.readLine().trimmed();
        // Has to happen before the first use of sessionBus(), because Qt keeps that connection
        // once it is made. Child processes started later inherit the variable too.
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
    // Checked before a bus is started: the child must join its parent's bus, not create one of its
    // own. It also builds its own application object.
    if (argc > 1 && std::strcmp(argv[1], "--fake-portal") == 0)
        return runFakePortal(argc, argv);
    // Declared before the application object, so the daemon is stopped only after that object is
    // destroyed.
    PrivateBus bus;
    if (!bus.start()) {
        fprintf(stderr, "cannot start dbus-daemon\n");
        return 1;
    }
#endif
    // A GUI application is needed because one of the tests creates a QWindow.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The D-Bus fakes are the only objects with meta data, and only Linux has them.
#ifndef Q_OS_WIN
#include "test_title_bar_theme.moc"
#endif
