/*
 * Runs LocalNotifications against a recording notification service on a private session bus, so
 * the tests see exactly what crosses D-Bus. The suite starts one dbus-daemon and puts its address
 * in DBUS_SESSION_BUS_ADDRESS; each test then exports a fresh RecordingService there under the
 * well-known name and withdraws it afterwards. Client calls are driven to their end by runTask,
 * and the recorded notices are read back as copies, usually after polling with waitUntil. The
 * address has to be set before anything in the process opens the session bus, because Qt keeps
 * that shared connection once it is made.
 */
#include "notifications.h"
#include "run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &texts, std::ostream *os)
{
    *os << '[' << texts.join(", ").toStdString() << ']';
}

using wexa::LocalNotifications;
using wexa::testing::runTask;
using wexa::testing::waitUntil;

namespace
{

// A session bus of our own, with no service that could be started on demand.
class PrivateBus
{
public:
    // An early return leaves address empty, and that is the sign of failure SetUpTestSuite checks.
    PrivateBus()
    {
        if (!_dir.isValid())
            return;
        const QString config = _dir.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // The socket goes into the temporary directory, so it cannot clash with another bus. The
        // allow rules are needed because the daemon otherwise refuses to let a client own a name,
        // and the recorder could not register.
        file.write("<busconfig><type>session</type><listen>unix:dir=" + _dir.path().toUtf8() +
                   "</listen><policy context=\"default\">"
                   "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        _daemon.start("dbus-daemon", {"--config-file=" + config, "--print-address", "--nofork"});
        if (!_daemon.waitForStarted(30000))
            return;
        QByteArray line;
        // The daemon prints its address followed by a newline, but one read may bring only part of
        // it, so pieces are joined until the newline shows up. waitForReadyRead returns false on a
        // timeout or when the daemon exits, which ends the loop.
        while (!line.contains('\n') && _daemon.waitForReadyRead(30000))
            line += _daemon.readAllStandardOutput();
        address = QString::fromUtf8(line).trimmed();
    }
    ~PrivateBus()
    {
        // QProcess kills a child that is still running when it is destroyed; asking first and
        // waiting lets the daemon end in its own way.
        _daemon.terminate();
        _daemon.waitForFinished(10000);
    }

    QString address;

private:
    // Declared before _daemon and so destroyed after it: the directory with the config and the
    // socket outlives the process that uses them.
    QTemporaryDir _dir;
    QProcess _daemon;
};

// The fields stand in the order of Notify's parameters, because Notify fills this aggregate by
// position.
struct Notice {
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// Stands in for the desktop's notification service and records what it is asked to show.
class RecordingService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList capabilities{"body"};

    QList<Notice> notices() const
    {
        // The copy is made under the lock, so a caller can walk through it while Notify appends.
        QMutexLocker lock(&_mutex);
        return _notices;
    }

public Q_SLOTS:
    QStringList GetCapabilities() const { return capabilities; }

    // Qt picks the slot by its parameter types, which map to the D-Bus signature susssasa{sv}i;
    // changing one would make a client's call fail as an unknown method. The returned id is the
    // new length of the list, so the first notice gets 1 and 0 is not handed out.
    uint Notify(const QString &appName, uint replacesId, const QString &icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout)
    {
        QMutexLocker lock(&_mutex);
        _notices.append({appName, replacesId, icon, summary, body, actions, hints, expireTimeout});
        return uint(_notices.size());
    }

private:
    mutable QMutex _mutex;
    QList<Notice> _notices;
};

const QString kService = "org.freedesktop.Notifications";

class Notifications : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        bus = new PrivateBus;
        ASSERT_FALSE(bus->address.isEmpty()) << "dbus-daemon did not start";
        // The app's notifier uses the session bus: point it at ours before first use.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address.toUtf8());
    }
    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(bus, nullptr);
        // connectToBus returns the existing connection when a name is used again, so recorders and
        // clients draw from one counter: the first test takes recorder1, and its client is then
        // client2.
        _name = QString("recorder%1").arg(++connections);
        serviceBus.emplace(QDBusConnection::connectToBus(bus->address, _name));
        ASSERT_TRUE(serviceBus->isConnected());
        // The object is exported before the name is claimed, so a client that sees the name can
        // already call the object.
        ASSERT_TRUE(serviceBus->registerObject("/org/freedesktop/Notifications", &service,
                                               QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serviceBus->registerService(kService));
    }
    void TearDown() override
    {
        serviceBus->unregisterService(kService);
        serviceBus->unregisterObject("/org/freedesktop/Notifications");
        // A bus connection closes only when its last QDBusConnection handle is gone, so this one
        // is dropped before disconnectFromBus.
        serviceBus.reset();
        QDBusConnection::disconnectFromBus(_name);
    }

    // A notifier of its own on the private bus, as the app's instance would be.
    static std::unique_ptr<LocalNotifications> freshNotifications()
    {
        return std::make_unique<LocalNotifications>(wexa::platform::createDesktopNotifier(
            QDBusConnection::connectToBus(bus->address, QString("client%1").arg(++connections))));
    }

    // Shows one more message and waits until it arrives, so that everything sent before it
    // (on the same connection) has arrived too.
    void showMarker(LocalNotifications &notifications)
    {
        // Counting from the present size lets a test call this at any point, whatever was recorded
        // earlier.
        const auto before = service.notices().size();
        runTask(notifications.showMessage("marker", "end"));
        ASSERT_TRUE(waitUntil([&] { return service.notices().size() > before; }));
    }

    QStringList summaries() const
    {
        QStringList out;
        for (const auto &notice : service.notices())
            out << notice.summary;
        return out;
    }

    static inline PrivateBus *bus = nullptr;
    static inline int connections = 0;
    RecordingService service;
    std::optional<QDBusConnection> serviceBus;

private:
    QString _name;
};

TEST_F(Notifications, TwoMessagesGiveTwoSeparateNotificationsOfTheApp)
{
    auto notifications = freshNotifications();
    runTask(notifications->init());
    ASSERT_TRUE(notifications->isReady());

    // Both started before either is answered, as the chat service does.
    auto first = notifications->showMessage("张三", "你好");
    auto second = notifications->showMessage("工作群", "李四: 明天见");
    runTask(std::move(first));
    runTask(std::move(second));
    ASSERT_TRUE(waitUntil([&] { return service.notices().size() == 2; }));

    const auto notices = service.notices();
    const QStringList lines[] = {{"张三", "你好"}, {"工作群", "李四: 明天见"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notices[i].appName, "Wexa");
        // The recorder's ids start at 1, so a second message that replaced the first would carry 1
        // here; 0 asks for a new notification.
        EXPECT_EQ(notices[i].replacesId, 0u);
        EXPECT_EQ(notices[i].icon, "");
        EXPECT_EQ(notices[i].summary, lines[i][0]);
        EXPECT_EQ(notices[i].body, lines[i][1]);
        EXPECT_TRUE(notices[i].actions.isEmpty());
        EXPECT_TRUE(notices[i].hints.isEmpty());
    }
}

TEST_F(Notifications, NothingIsShownBeforeInit)
{
    auto notifications = freshNotifications();
    runTask(notifications->showMessage("early", "not shown"));
    EXPECT_FALSE(notifications->isReady());

    runTask(notifications->init());
    runTask(notifications->init()); // a second init changes nothing
    // A message sent early would have gone ahead of the marker on the same connection. A list
    // holding just the marker therefore shows that it was dropped, not merely late or queued until
    // init.
    showMarker(*notifications);
    EXPECT_EQ(summaries(), QStringList{"marker"});
}

TEST_F(Notifications, WithoutServiceNotificationsStayOffForTheRun)
{
    // Only the name is given up; the object stays exported, so registering the name again is
    // enough to bring the recorder back.
    ASSERT_TRUE(serviceBus->unregisterService(kService));
    auto notifications = freshNotifications();
    runTask(notifications->init());
    EXPECT_FALSE(notifications->isReady());
    runTask(notifications->showMessage("lost", "no service"));

    // The service appearing later does not turn them on.
    ASSERT_TRUE(serviceBus->registerService(kService));
    runTask(notifications->showMessage("lost", "still off"));
    EXPECT_FALSE(notifications->isReady());

    // Each shown message is answered before showMessage completes, so nothing can be in flight.
    auto working = freshNotifications();
    // A second client that does get through shows that the service is reachable again, so the
    // silence came from the first client's state.
    runTask(working->init());
    showMarker(*working);
    EXPECT_EQ(summaries(), QStringList{"marker"});
}

TEST_F(Notifications, WithoutBusInitFailsQuietly)
{
    // connectToBus does not throw for a missing socket but returns a connection that is not
    // connected, so the failure first shows in init.
    auto notifications = std::make_unique<LocalNotifications>(wexa::platform::createDesktopNotifier(
        QDBusConnection::connectToBus("unix:path=/nonexistent/wexa-bus", "nowhere")));
    runTask(notifications->init());
    EXPECT_FALSE(notifications->isReady());
    runTask(notifications->showMessage("lost", "no bus"));
}

TEST_F(Notifications, BodyIsPlainTextEvenWhereTheServiceReadsMarkup)
{
    const QString body = R"(<a href="file:///etc">看</a> & <img src="x"/>)";
    // A service that lists body-markup parses the body, so brackets, quotes and ampersands must
    // reach it as HTML entities. One that does not would display those entities literally, so it
    // must get the raw text.
    struct Case {
        QStringList capabilities;
        QString expectedBody;
    } cases[] = {
        {{"body"}, body},
        {{"body", "body-markup"},
         R"(&lt;a href=&quot;file:///etc&quot;&gt;看&lt;/a&gt; &amp; )"
         R"(&lt;img src=&quot;x&quot;/&gt;)"},
    };
    // Both cases write to the same recorder: the first waits for more than 0 notices and reads
    // index 0, the second waits for more than 1 and reads index 1.
    int shown = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.capabilities.join(',').toStdString());
        service.capabilities = c.capabilities;
        // A new client for each case, so that nothing learned from the service under the earlier
        // capabilities carries over.
        auto notifications = freshNotifications();
        runTask(notifications->init());
        runTask(notifications->showMessage("<b>title</b>", body));
        ASSERT_TRUE(waitUntil([&] { return service.notices().size() > shown; }));
        const auto notice = service.notices().at(shown++);
        EXPECT_EQ(notice.summary, "<b>title</b>"); // the summary is never markup
        EXPECT_EQ(notice.body, c.expectedBody);
    }
}

TEST_F(Notifications, InstanceUsesTheSessionBus)
{
    // This is the only test here that touches the process-wide instance, so it still finds it
    // before init.
    auto &notifications = LocalNotifications::instance();
    EXPECT_EQ(&notifications, &LocalNotifications::instance());
    runTask(notifications.showMessage("early", "before init"));
    runTask(notifications.init());
    ASSERT_TRUE(notifications.isReady());
    // The marker reaching this recorder proves that the instance went through the address set in
    // SetUpTestSuite.
    showMarker(notifications);
    EXPECT_EQ(summaries(), QStringList{"marker"});
}

} // namespace

#include "test_notifications.moc"
