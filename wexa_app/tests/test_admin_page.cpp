// The administrators' console against a real wexa-server: which actions the sheet offers to
// the founder and to a plain administrator for each kind of account, what the server answers
// and what the console says; lookups; and what happens to the window of an account that is
// kicked, frozen or deleted.

#include "test_shell_fixture.h"

#include "admin/admin_page.h"
#include "admin/admin_user_model.h"
#include "me/entry_row.h"
#include "me/me_page.h"
#include "ui/transient_message.h"

#include <QDialog>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>

using namespace wexa;
using namespace wexa::testing;

namespace
{

// Actor picks which of the two open consoles carries out the action. Target is the state a newly
// registered account is put into first; Plain needs no preparation.
enum class Actor { Founder, Deputy };
enum class Target { Plain, Frozen, Admin, Deleted };

// One row of actions(): who acts on what, and what must then be seen in the window and on the
// server.
struct Case {
    const char *name;
    Actor actor;
    Target target;
    QString action;
    // Compared as a whole list, so a missing, extra or reordered row in the sheet fails the case.
    QStringList sheet;
    // The bar after the action; %1 is the target's number.
    QString text;
    // Status and role are what the server must report afterwards. In the table, status is 1 after
    // a freeze, 3 after a delete and 0 otherwise.
    int status;
    QString role;
};

// Waits until the login page exists and has stopped restoring an earlier session before typing
// into it. Returns true once the home shell appears, and false if either wait runs out.
bool signInThroughWindow(WexaApp &app, const ShellUser &user)
{
    if (!waitUntil([&] { return loginPage(app) && !loginPage(app)->isRestoring(); }))
        return false;
    control<QLineEdit>(&app, "login-account")->setText(user.phone);
    control<QLineEdit>(&app, "login-password")->setText(user.password);
    control<QPushButton>(&app, "login-submit")->click();
    return waitUntil([&] { return homeShell(app) != nullptr; }, 30000);
}

// Gives a null string when there is no message or it is hidden, so callers can poll it against the
// text they expect.
QString messageText(QWidget *window)
{
    TransientMessage *message = TransientMessage::of(window);
    return message && message->isVisible() ? message->text() : QString();
}

// The words of the open sheet's rows, in order; none when no sheet is open.
std::optional<QStringList> sheetWords(QWidget *window)
{
    auto *sheet = window->findChild<QWidget *>(QStringLiteral("bottom-sheet"));
    // No sheet and a hidden sheet both give nullopt, which callers can tell apart from a visible
    // sheet without rows.
    if (!sheet || !sheet->isVisible())
        return std::nullopt;
    QStringList words;
    // Each button in the sheet counts as a row. Its word is the object name without the prefix, so
    // "sheet-freeze" gives "freeze".
    for (QPushButton *row : sheet->findChildren<QPushButton *>())
        words << row->objectName().mid(QStringLiteral("sheet-").size());
    return words;
}

} // namespace

// The server and the two signed-in consoles live for the whole run and are shared by the tests.
// Tests that change an account therefore register a new one, and must leave the admin pages on top
// of their windows.
class AdminPageTest : public QObject
{
    Q_OBJECT

    ServerProcess *_server = nullptr;
    // Holds the data folder named by WEXA_DATA_DIR. QTemporaryDir removes it when the test object
    // goes, which is after cleanupTestCase().
    QTemporaryDir _data;
    ShellUser _founder;
    ShellUser _deputy;
    std::unique_ptr<ShellInstall> _founderInstall;
    std::unique_ptr<ShellInstall> _deputyInstall;

    QString baseUrl() const { return _server->baseUrl(); }

    // Acts through the REST interface with the founder's token, without touching either console.
    // Tests use it to prepare an account or to act on one whose window they are watching.
    AdminUserDto founderAct(qint64 wexaNo, const char *word)
    {
        RestClient rest(baseUrl());
        return runTask(rest.adminAction(_founder.auth.access, wexaNo, QString::fromLatin1(word)));
    }

    // Asks the server itself rather than a console's list, so a stale list cannot hide a wrong
    // result. It uses the founder's token in the deputy's cases too.
    AdminUserDto lookup(qint64 wexaNo)
    {
        RestClient rest(baseUrl());
        return runTask(rest.adminUser(_founder.auth.access, wexaNo));
    }

    // Signs the actor in and opens the console from the "我" tab.
    AdminPage *openConsole(ShellInstall &install, const ShellUser &user)
    {
        WexaApp &app = install.open(800, 800);
        if (!signInThroughWindow(app, user))
            return nullptr;
        homeShell(app)->setCurrentTab(HomeShell::MeTab);
        auto *entry = control<EntryRow>(homeShell(app), "me-admin");
        if (!entry)
            return nullptr;
        entry->click();
        AdminPage *page = nullptr;
        // The cast gives null until the admin page is on top, so this one wait covers both the
        // page change and the first load.
        waitUntil([&] {
            page = qobject_cast<AdminPage *>(app.navigator()->top());
            return page && !page->isLoading();
        });
        return page;
    }

    // Relies on initTestCase() having opened both consoles and on the page still being on top of
    // the navigator; otherwise the cast gives null.
    AdminPage *console(Actor actor)
    {
        ShellInstall &install = actor == Actor::Founder ? *_founderInstall : *_deputyInstall;
        return qobject_cast<AdminPage *>(install.app->navigator()->top());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the server and the windows are created, because a child process takes its
        // environment at the moment it starts.
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = new ServerProcess();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
        // The first account founds the service; the command makes it an administrator.
        _founder = registerUser(baseUrl());
        // The make-admin command below and founderRowNeverOpensASheet() both name account 1
        // literally, so the founder must really have that number.
        QCOMPARE(_founder.auth.user.wexaNo, 1);
        QProcess command;
        // Runs the server program a second time, as a command on the running server's data
        // directory. It has to succeed before founderAct() is first used, since that call needs
        // administrator rights.
        command.start(wexa::testing::ServerProcess::program(),
                      {QStringLiteral("--data-dir"), _server->dataDir(),
                       QStringLiteral("make-admin"), QStringLiteral("1")});
        QVERIFY(command.waitForFinished(30000));
        QCOMPARE(command.exitCode(), 0);
        _deputy = registerUser(baseUrl());
        // Promoted before signing in through the window, because openConsole() needs the console's
        // entry on the Me tab.
        founderAct(_deputy.auth.user.wexaNo, "promote");

        _founderInstall = std::make_unique<ShellInstall>(baseUrl());
        QVERIFY(openConsole(*_founderInstall, _founder));
        _deputyInstall = std::make_unique<ShellInstall>(baseUrl());
        QVERIFY(openConsole(*_deputyInstall, _deputy));
    }

    // Both windows go before the server they are connected to.
    void cleanupTestCase()
    {
        _founderInstall.reset();
        _deputyInstall.reset();
        delete _server;
        _server = nullptr;
    }

    // A row carries just an index into cases(), so Case need not be registered as a meta type.
    void actions_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < cases().size(); ++i)
            QTest::newRow(cases()[i].name) << i;
    }

    void actions()
    {
        QFETCH(int, index);
        const Case &c = cases()[index];
        // A new account for each row keeps the cases independent of one another and of their
        // order.
        const ShellUser target = registerUser(baseUrl());
        const qint64 number = target.auth.user.wexaNo;
        if (c.target == Target::Frozen)
            founderAct(number, "freeze");
        else if (c.target == Target::Admin)
            founderAct(number, "promote");
        else if (c.target == Target::Deleted)
            founderAct(number, "delete");

        AdminPage *page = console(c.actor);
        QVERIFY(page);
        // The sheet, the confirmation and the message bar are looked up from the window, not from
        // the page.
        QWidget *window = page->window();
        control<QLineEdit>(page, "admin-search")->setText(QString::number(number));
        control<QPushButton>(page, "admin-search-go")->click();
        std::optional<QStringList> words;
        QVERIFY(waitUntil([&] { return (words = sheetWords(window)).has_value(); }, 20000));
        QCOMPARE(*words, c.sheet);
        // The temporary string holding the name lives until the end of the full expression, so the
        // pointer stays valid during the lookup.
        control<QPushButton>(window, ("sheet-" + c.action.toStdString()).c_str())->click();
        // Delete is the one action here that must be confirmed, and the question has to name the
        // right account.
        if (c.action == u"delete") {
            QDialog *confirm = nullptr;
            QVERIFY(waitUntil([&] {
                confirm = control<QDialog>(window, "confirm-dialog");
                return confirm && confirm->isVisible();
            }));
            QCOMPARE(control<QLabel>(confirm, "confirm-message")->text(),
                     QStringLiteral("确定删除 Wexa号 %1？删除后该账号无法登录。").arg(number));
            control<QPushButton>(confirm, "confirm-ok")->click();
        }
        // The two refusal texts have no %1, and calling arg() on them would only log a warning.
        const QString expected = c.text.contains(QLatin1String("%1")) ? c.text.arg(number) : c.text;
        // Success texts carry the new account's number, so a bar left over from an earlier row
        // cannot end this wait.
        QVERIFY(waitUntil([&] { return messageText(window) == expected; }, 20000));
        QVERIFY(!sheetWords(window));

        const AdminUserDto after = lookup(number);
        QCOMPARE(after.status, c.status);
        QCOMPARE(after.role, c.role);
        // A success reloads the list, which then shows the new state; a refusal does not.
        if (!expected.startsWith(QStringLiteral("已执行：")))
            return;
        // The reload is asynchronous, hence the polling. The row >= 0 test must come before at(),
        // because the account may be absent from the list.
        QVERIFY(waitUntil([&] {
            const int row = page->model()->rowOf(number);
            return !page->isLoading() && row >= 0 &&
                   page->model()->users().at(row).status == c.status &&
                   page->model()->users().at(row).role == c.role;
        }));
    }

    // The deputy's console is used, so the protection is tested against another administrator
    // rather than the founder.
    void founderRowNeverOpensASheet()
    {
        AdminPage *page = console(Actor::Deputy);
        QVERIFY(waitUntil([&] { return page->model()->rowOf(1) == 0; }));
        QListView *list = page->list();
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the list widget.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(page->model()->index(0)).center());
        QVERIFY(waitUntil([&] {
            return messageText(page->window()) ==
                   QStringLiteral("Wexa号 1 为创始人账号，受保护，不能冻结、删除或降级");
        }));
        QVERIFY(!sheetWords(page->window()));
        // The choices are checked directly as well: the founder's row offers none, whatever the
        // click did.
        QCOMPARE(page->choicesFor(page->model()->users().at(0)), QStringList());
    }

    // Zero, negative, fractional, non-numeric and blank input share one text. A well-formed number
    // without an account gets a different one.
    void lookupTexts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        for (const char *bad : {"0", "-5", "1.5", "abc", " "})
            QTest::newRow(bad) << QString::fromLatin1(bad) << QStringLiteral("请输入正确的 Wexa号");
        QTest::newRow("unknown") << QStringLiteral("99999999") << QStringLiteral("Wexa号不存在");
    }

    void lookupTexts()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        AdminPage *page = console(Actor::Founder);
        // Consecutive rows expect the same text, so without this reset the wait below could be met
        // by the previous row's error.
        runTask(page->refresh()); // clears an earlier error
        QCOMPARE(page->error(), QString());
        control<QLineEdit>(page, "admin-search")->setText(typed);
        // Return starts the search here, while actions() uses the button, so both ways are
        // covered.
        QTest::keyClick(control<QLineEdit>(page, "admin-search"), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return page->error() == error; }, 20000));
        QCOMPARE(control<QLabel>(page, "admin-error")->text(), error);
        QVERIFY(!sheetWords(page->window()));
    }

    void anOpenWindowReturnsToSignIn_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("kick") << QStringLiteral("kick");
        QTest::newRow("freeze") << QStringLiteral("freeze");
        QTest::newRow("delete") << QStringLiteral("delete");
    }

    void anOpenWindowReturnsToSignIn()
    {
        QFETCH(QString, action);
        const ShellUser victim = registerUser(baseUrl());
        // The victim gets a window of its own, local to this test, so the shared consoles stay
        // signed in.
        ShellInstall install(baseUrl());
        WexaApp &app = install.open(800, 800);
        QVERIFY(signInThroughWindow(app, victim));
        // The action must come after the live connection is ready, since the test is about an
        // open, connected window being sent back at once.
        QVERIFY(waitUntil([&] { return app.chatService()->wsState().value() == WsState::ready; },
                          20000));
        founderAct(victim.auth.user.wexaNo, action.toLatin1().constData());
        // At once: not when the access token would have expired.
        QVERIFY(waitUntil([&] { return loginPage(app) != nullptr; }, 10000));
        QVERIFY(!app.isSignedIn());
    }

    void aFrozenAccountsAutomaticSignInEndsQuietly()
    {
        const ShellUser victim = registerUser(baseUrl());
        ShellInstall install(baseUrl());
        QVERIFY(signInThroughWindow(install.open(800, 800), victim));
        // The account is frozen while its window is closed, so the refusal is first met by the
        // automatic sign-in when the same install opens again.
        install.close();
        founderAct(victim.auth.user.wexaNo, "freeze");

        WexaApp &app = install.open(800, 800);
        // The rejected token is forgotten without a message; the plain sign-in shows.
        QVERIFY(waitUntil(
            [&] {
                // Each round reads the database again, so the wait follows the stored token itself
                // and not what the page shows.
                return runTask(app.database().chatDao().metaValue(
                           QStringLiteral("auth.refresh"))) == std::optional<QString>(QString());
            },
            20000));
        QVERIFY(waitUntil([&] { return loginPage(app) && !loginPage(app)->isRestoring(); }));
        QCOMPARE(errorText(app), QString());
        QVERIFY(!control<QPushButton>(&app, "login-retry-auto")->isVisibleTo(&app));
        // Signing in with the password names the refusal.
        control<QLineEdit>(&app, "login-account")->setText(victim.phone);
        control<QLineEdit>(&app, "login-password")->setText(victim.password);
        control<QPushButton>(&app, "login-submit")->click();
        // Matches just the code at the end, leaving the wording before it free to change.
        QVERIFY(
            waitUntil([&] { return errorText(app).endsWith(QStringLiteral("（10008）")); }, 20000));
        QVERIFY(homeShell(app) == nullptr);
    }

private:
    // The table is a function-local static, built once, so the reference actions() holds to a row
    // stays valid.
    static const QList<Case> &cases()
    {
        // What the founder is offered for a plain account, shared by four rows. The deputy's lists
        // have neither promote nor demote.
        const QStringList founderPlain{"freeze", "kick", "promote", "delete"};
        static const QList<Case> table{
            {"founder freezes a user", Actor::Founder, Target::Plain, "freeze", founderPlain,
             "已执行：冻结登录（Wexa号 %1）", 1, "user"},
            {"founder unfreezes",
             Actor::Founder,
             Target::Frozen,
             "unfreeze",
             {"unfreeze", "kick", "promote", "delete"},
             "已执行：解冻登录（Wexa号 %1）",
             0,
             "user"},
            {"founder promotes", Actor::Founder, Target::Plain, "promote", founderPlain,
             "已执行：设为管理员（Wexa号 %1）", 0, "admin"},
            {"founder demotes",
             Actor::Founder,
             Target::Admin,
             "demote",
             {"freeze", "kick", "demote", "delete"},
             "已执行：降为普通用户（Wexa号 %1）",
             0,
             "user"},
            {"founder kicks", Actor::Founder, Target::Plain, "kick", founderPlain,
             "已执行：踢下线（Wexa号 %1）", 0, "user"},
            {"founder deletes", Actor::Founder, Target::Plain, "delete", founderPlain,
             "已执行：删除账号（Wexa号 %1）", 3, "user"},
            {"deleted accounts are out of reach",
             Actor::Founder,
             Target::Deleted,
             "unfreeze",
             {"unfreeze", "kick", "promote", "delete"},
             "Wexa号不存在",
             3,
             "user"},
            {"administrator freezes a user",
             Actor::Deputy,
             Target::Plain,
             "freeze",
             {"freeze", "kick", "delete"},
             "已执行：冻结登录（Wexa号 %1）",
             1,
             "user"},
            {"administrator cannot touch an administrator",
             Actor::Deputy,
             Target::Admin,
             "freeze",
             {"freeze", "kick", "delete"},
             "无权限：创始人账号不可操作，管理员仅创始人可管理",
             0,
             "admin"},
            {"administrator unfreezes",
             Actor::Deputy,
             Target::Frozen,
             "unfreeze",
             {"unfreeze", "kick", "delete"},
             "已执行：解冻登录（Wexa号 %1）",
             0,
             "user"},
        };
        return table;
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included here,
// after the class.
QTEST_MAIN(AdminPageTest)
#include "test_admin_page.moc"
