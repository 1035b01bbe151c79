// Keyboard-only use as a screen reader user meets it, against a real server: where the focus
// starts on the sign-in screen, what it is announced as, and how few keys reach the message
// input from the conversation list (whose header lines up with the conversation's bar), and
// that every control a tab's keyboard user can reach is named.

#include "test_shell_fixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QTemporaryDir>

using namespace wexa;
using namespace wexa::testing;

namespace
{
// What the host does when its window becomes active.
void activate(WexaApp &app)
{
    app.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app));
    app.setFocus(Qt::ActiveWindowFocusReason);
}

struct Announced {
    QString key;
    QString name;
    QAccessible::Role role;
};

Announced focused()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return {QStringLiteral("(none)"), {}, QAccessible::NoRole};
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(focus);
    return {focus->objectName(), face ? face->text(QAccessible::Name) : QString(),
            face ? face->role() : QAccessible::NoRole};
}
} // namespace

class KeyboardAccessTest : public QObject
{
    Q_OBJECT

    ServerProcess *_server = nullptr;
    QTemporaryDir _data;

    static bool signIn(WexaApp &app, const ShellUser &user)
    {
        if (!waitUntil([&] { return loginPage(app) && !loginPage(app)->isRestoring(); }))
            return false;
        control<QLineEdit>(&app, "login-account")->setText(user.phone);
        control<QLineEdit>(&app, "login-password")->setText(user.password);
        control<QPushButton>(&app, "login-submit")->click();
        return waitUntil([&] { return homeShell(app) != nullptr; }, 30000);
    }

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

    void signInStartsAtANamedField_data()
    {
        QTest::addColumn<bool>("accountKnown");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("new installation") << false << "login-account"
                                          << "账号";
        QTest::newRow("account remembered") << true << "login-password"
                                            << "密码";
    }

    void signInStartsAtANamedField()
    {
        QFETCH(bool, accountKnown);
        QFETCH(QString, key);
        QFETCH(QString, name);
        const ShellUser user = registerUser(_server->baseUrl());
        ShellInstall install(_server->baseUrl());
        if (accountKnown) {
            WexaApp &first = install.open();
            QVERIFY(signIn(first, user));
            // Quitting after a sign-in leaves the account behind (and the session: forget it).
            runTask(first.logout());
            install.close();
        }
        WexaApp &app = install.open();
        QVERIFY(waitUntil([&] { return loginPage(app) && !loginPage(app)->isRestoring(); }));
        if (accountKnown) {
            QVERIFY(waitUntil(
                [&] { return control<QLineEdit>(&app, "login-account")->text() == user.phone; }));
        }
        activate(app);
        QTRY_COMPARE(focused().key, key);
        const Announced now = focused();
        QCOMPARE(now.name, name);
        QCOMPARE(now.role, QAccessible::EditableText);
        // The first key typed goes into that field.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1"));
        QVERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget())->text().endsWith(u'1'));
    }

    void everyTabStopIsNamed_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("width");
        QTest::newRow("chats wide") << int(HomeShell::ChatTab) << 1280;
        QTest::newRow("contacts wide") << int(HomeShell::ContactsTab) << 1280;
        QTest::newRow("discover wide") << int(HomeShell::DiscoverTab) << 1280;
        QTest::newRow("me wide") << int(HomeShell::MeTab) << 1280;
        QTest::newRow("chats narrow") << int(HomeShell::ChatTab) << 800;
        QTest::newRow("me narrow") << int(HomeShell::MeTab) << 800;
    }

    void everyTabStopIsNamed()
    {
        QFETCH(int, tab);
        QFETCH(int, width);
        const ShellUser user = registerUser(_server->baseUrl());
        ShellInstall install(_server->baseUrl());
        WexaApp &app = install.open(width, 800);
        QVERIFY(signIn(app, user));
        HomeShell *shell = homeShell(app);
        shell->setCurrentTab(HomeShell::Tab(tab));
        QVERIFY(waitUntil([&] {
            QWidget *page = shell->page(HomeShell::Tab(tab));
            return page && page->isVisible();
        }));
        // Every control the keyboard can reach says what it is.
        QStringList unnamed;
        for (QWidget *w : app.findChildren<QWidget *>()) {
            if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled())
                continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
            if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
                unnamed.append(
                    QStringLiteral("%1 (%2)").arg(w->objectName(), w->metaObject()->className()));
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

    void listToMessageInputByKeyboard()
    {
        const ShellUser user = registerUser(_server->baseUrl());
        const ShellUser other = registerUser(_server->baseUrl());
        ShellInstall install(_server->baseUrl());
        WexaApp &app = install.open(1280, 800);
        QVERIFY(signIn(app, user));
        ChatService *chat = app.chatService();
        QVERIFY(chat);
        const QString id = runTask(chat->startDirectWith(other.auth.user.id));
        runTask(chat->sendText(id, QStringLiteral("你好")));
        auto *list = control<QAbstractItemView>(&app, "chat-list");
        QVERIFY(list);
        QVERIFY(waitUntil([&] { return list->model()->rowCount() > 0; }, 20000));
        activate(app);
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        // Enter opens the conversation beside the list with the keyboard in its input ...
        QTRY_COMPARE(focused().key, QStringLiteral("conversation-input"));
        QTRY_VERIFY(QApplication::focusWidget()->isVisible());
        QVERIFY(!focused().name.isEmpty());
        // The list pane's header and the conversation's bar line up.
        auto *listHeader = control<QWidget>(&app, "chat-header");
        auto *bar = control<QWidget>(&app, "conversation-app-bar");
        QVERIFY(listHeader && bar);
        QCOMPARE(bar->height(), listHeader->height());
        QCOMPARE(bar->mapTo(&app, QPoint()).y(), listHeader->mapTo(&app, QPoint()).y());
        // ... and from the list, one Tab reaches it again.
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(focused().key, QStringLiteral("conversation-input"));
    }
};

QTEST_MAIN(KeyboardAccessTest)
#include "test_keyboard_access.moc"
