// The home shell: four tabs, the rail at 900 logical pixels and wider, the bottom bar below,
// switched live on resize while the selected tab and its page stay.

#include "test_shell_fixture.h"

#include "ui/navigation_bar.h"

#include <QTemporaryDir>

using namespace wexa;
using namespace wexa::testing;

class HomeShellTest : public QObject
{
    Q_OBJECT

    ServerProcess *_server = nullptr;
    QTemporaryDir _data;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = new ServerProcess();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    void cleanupTestCase()
    {
        delete _server;
        _server = nullptr;
    }

    void widthSwitchKeepsTheSelectedTab()
    {
        const ShellUser user = registerUser(_server->baseUrl());
        ShellInstall install(_server->baseUrl());
        WexaApp &app = install.open(1280, 800);
        QVERIFY(waitUntil([&] { return loginPage(app) && !loginPage(app)->isRestoring(); }));
        control<QLineEdit>(&app, "login-account")->setText(user.phone);
        control<QLineEdit>(&app, "login-password")->setText(user.password);
        QTest::keyClick(control<QLineEdit>(&app, "login-password"), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return homeShell(app) != nullptr; }, 30000));
        HomeShell *shell = homeShell(app);
        QVERIFY(waitUntil([&] { return shell->isVisible(); }));

        auto bar = [&] { return shell->findChild<NavigationBar *>(); };
        QVERIFY(shell->isWide());
        QCOMPARE(bar()->objectName(), QStringLiteral("home-rail"));
        QCOMPARE(shell->currentTab(), int(HomeShell::ChatTab));
        // The chats fill the rest; no side placeholder.
        QVERIFY(!control<QWidget>(shell, "home-detail-placeholder")->isVisible());

        // Selecting a destination changes the tab; other tabs sit in a side pane.
        control<NavigationButton>(shell, "home-tab-contacts")->click();
        QCOMPARE(shell->currentTab(), int(HomeShell::ContactsTab));
        QWidget *contacts = shell->page(HomeShell::ContactsTab);
        QVERIFY(contacts && contacts->isVisible());
        QVERIFY(control<QWidget>(shell, "home-detail-placeholder")->isVisible());
        QTRY_COMPARE(contacts->width(), 340);

        struct Step {
            int width;
            bool wide;
            const char *bar;
        };
        const QList<Step> steps{{899, false, "home-bottom-bar"},
                                {900, true, "home-rail"},
                                {640, false, "home-bottom-bar"},
                                {1280, true, "home-rail"}};
        for (const Step &step : steps) {
            app.resize(step.width, 800);
            QTRY_COMPARE(shell->width(), step.width);
            QCOMPARE(shell->isWide(), step.wide);
            QCOMPARE(bar()->objectName(), QString::fromLatin1(step.bar));
            QCOMPARE(bar()->placement(),
                     step.wide ? NavigationBar::Placement::Rail : NavigationBar::Placement::Bottom);
            QCOMPARE(shell->currentTab(), int(HomeShell::ContactsTab));
            QCOMPARE(bar()->currentIndex(), int(HomeShell::ContactsTab));
            // The same page object: its state survives the switch.
            QCOMPARE(shell->page(HomeShell::ContactsTab), contacts);
            QVERIFY(contacts->isVisible());
            QCOMPARE(control<QWidget>(shell, "home-detail-placeholder")->isVisible(), step.wide);
            if (!step.wide) {
                // The bar runs along the bottom edge.
                QTRY_COMPARE(bar()->geometry().bottom(), shell->height() - 1);
            } else {
                QTRY_COMPARE(bar()->geometry().left(), 0);
            }
        }

        // Narrow: a visited page stays built while another tab shows.
        app.resize(800, 800);
        QTRY_VERIFY(!shell->isWide());
        control<NavigationButton>(shell, "home-tab-me")->click();
        QCOMPARE(shell->currentTab(), int(HomeShell::MeTab));
        QCOMPARE(shell->page(HomeShell::ContactsTab), contacts);
        QVERIFY(!contacts->isVisible());
        QCOMPARE(control<QLabel>(shell, "me-wexa-no")->text(),
                 QStringLiteral("Wexa号：%1").arg(user.auth.user.wexaNo));
        // Every destination has a readable name.
        for (const char *key :
             {"home-tab-chat", "home-tab-contacts", "home-tab-discover", "home-tab-me"})
            QVERIFY(!control<NavigationButton>(shell, key)->accessibleName().isEmpty());
    }
};

QTEST_MAIN(HomeShellTest)
#include "test_home_shell.moc"
