/*
 * Builds the sign-in, password reset and home shell screens and the shared dialogs, and holds the
 * helpers that the other screen sources use. pushed() and over() put a page on a Navigator,
 * topOf() gets the top page back, and openedDialog() waits for a dialog that was started detached.
 * Builders return the widget, checks such as loginPageSettled() tell when it is ready, and the
 * void functions then type and click by object name.
 */
#include "shots_shell.h"

#include "shots_chat.h"

#include "chat_service.h"
#include "shell/forgot_password_page.h"
#include "shell/home_shell.h"
#include "shell/login_page.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/icon_loader.h"
#include "ui/navigator.h"
#include "ui/transient_message.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>

namespace wexa::screens
{

namespace
{
// Sets the address alone; the other settings keep their defaults.
ShellConfig configOf(ScreenEnv &env)
{
    ShellConfig config;
    config.baseUrl = env.baseUrl();
    return config;
}

// The tab is chosen before the shell becomes the root, so the navigator receives it already on the
// right page. The callback given to the shell does nothing.
QCoro::Task<QWidget *> shell(ScreenEnv &env, int tab)
{
    ChatService *service = co_await env.demoService();
    auto *navigator = new Navigator();
    auto *home = new HomeShell(*service, navigator, [] {});
    home->setCurrentTab(tab);
    navigator->setRoot(home);
    co_return navigator;
}

} // namespace

// A navigator over an empty root with the page pushed, so that the back button shows.
QWidget *pushed(QWidget *page)
{
    auto *navigator = new Navigator();
    navigator->setRoot(new QWidget());
    // The push is detached so that this plain function can return the navigator at once. Both
    // pointers are passed as parameters, which live in the coroutine's frame for as long as it
    // runs; captures would die with the temporary lambda.
    runDetached(
        [](Navigator *n, QWidget *p) -> QCoro::Task<void> { co_await n->push(p); }(navigator, page),
        QStringLiteral("screen push failed: "));
    return navigator;
}

// The home shell with a page pushed over it, as the app shows it. (No lambdas around the
// waits: GCC 12 mishandles a capturing lambda and co_await in one expression.)
QWidget *over(ChatService &service, QWidget *page)
{
    auto *navigator = new Navigator();
    // The shell must be the root before the push, so that the page ends up above it. The service
    // is handed on by reference and has to outlive the navigator.
    navigator->setRoot(new HomeShell(service, navigator, [] {}));
    runDetached(
        [](Navigator *n, QWidget *p) -> QCoro::Task<void> { co_await n->push(p); }(navigator, page),
        QStringLiteral("screen push failed: "));
    return navigator;
}

// The cast is unchecked: anything but a Navigator here is undefined behaviour.
QWidget *topOf(QWidget *navigator)
{
    return static_cast<Navigator *>(navigator)->top();
}

// The dialog a dialog function opened, found among the top-level windows.
QCoro::Task<QWidget *> openedDialog(const char *key)
{
    // Looks up to 300 times with 10 ms between, so it gives up after about three seconds and
    // returns null. A dialog that is already open is found without any wait. The sleep hands
    // control back to the event loop, which lets the detached task go on to show its dialog. The
    // key is kept as a pointer across these waits, so pass a string literal.
    for (int i = 0; i < 300; ++i) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            // The visibility test skips a dialog of the same name that was closed but not yet
            // deleted.
            if (top->objectName() == QLatin1String(key) && top->isVisible())
                co_return top;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    co_return nullptr;
}

// Starts from a fresh database, not from the demo service, so there is no demo account behind it.
QCoro::Task<QWidget *> loginPage(ScreenEnv &env)
{
    co_return new LoginPage(env.freshDatabase(), configOf(env), [](auto) {});
}

// The footer gets its text separately from the restoring of a session, so both are awaited to keep
// the picture from changing afterwards.
bool loginPageSettled(QWidget *page)
{
    auto *login = static_cast<LoginPage *>(page);
    return !login->isRestoring() &&
           !page->findChild<QLabel *>(QStringLiteral("login-footer"))->text().isEmpty();
}

void loginPageRegister(QWidget *page)
{
    static_cast<LoginPage *>(page)->setRegisterMode(true);
    page->findChild<QLineEdit *>(QStringLiteral("login-account"))
        ->setText(QStringLiteral("13800138000"));
}

// The account has the usual eleven characters but ends in a letter, so it is not a phone number.
// Both fields must be filled before the click.
void loginPageRejected(QWidget *page)
{
    page->findChild<QLineEdit *>(QStringLiteral("login-account"))
        ->setText(QStringLiteral("1380013800a"));
    page->findChild<QLineEdit *>(QStringLiteral("login-password"))
        ->setText(QStringLiteral("secret-123"));
    page->findChild<QPushButton *>(QStringLiteral("login-submit"))->click();
}

QCoro::Task<QWidget *> forgotPasswordPage(ScreenEnv &env)
{
    co_return pushed(new ForgotPasswordPage(env.baseUrl()));
}

// The passwords differ only in the case of the last letter. The argument may be the navigator from
// forgotPasswordPage(), because findChild() searches all levels below it.
void forgotPasswordPageRejected(QWidget *page)
{
    page->findChild<QLineEdit *>(QStringLiteral("forgot-phone"))
        ->setText(QStringLiteral("13800138000"));
    page->findChild<QLineEdit *>(QStringLiteral("forgot-code"))->setText(QStringLiteral("123456"));
    page->findChild<QLineEdit *>(QStringLiteral("forgot-password"))
        ->setText(QStringLiteral("new-secret"));
    page->findChild<QLineEdit *>(QStringLiteral("forgot-confirm"))
        ->setText(QStringLiteral("new-secreT"));
    page->findChild<QPushButton *>(QStringLiteral("forgot-submit"))->click();
}

// Not a coroutine itself: it hands on the task of shell(), which keeps a reference to env until it
// is done.
QCoro::Task<QWidget *> homeShell(ScreenEnv &env)
{
    return shell(env, HomeShell::ChatTab);
}

// Asks the root and not the top, and judges the Chat tab whichever tab is showing.
bool homeShellLoaded(QWidget *navigator)
{
    auto *home = qobject_cast<HomeShell *>(static_cast<Navigator *>(navigator)->root());
    return home && chatPageLoaded(home->page(HomeShell::ChatTab));
}

QCoro::Task<QWidget *> homeShellContacts(ScreenEnv &env)
{
    return shell(env, HomeShell::ContactsTab);
}

QCoro::Task<QWidget *> homeShellMe(ScreenEnv &env)
{
    return shell(env, HomeShell::MeTab);
}

QCoro::Task<QWidget *> confirmDialog(ScreenEnv &)
{
    // The question is awaited in a detached task, so this coroutine is free to go and find the
    // open dialog.
    runDetached(
        []() -> QCoro::Task<void> {
            co_await confirmAction(nullptr, QStringLiteral("退出登录"),
                                   QStringLiteral("确定要退出当前账号吗？"),
                                   QStringLiteral("退出"));
        }(),
        QStringLiteral("screen dialog failed: "));
    co_return co_await openedDialog("confirm-dialog");
}

QCoro::Task<QWidget *> promptDialog(ScreenEnv &)
{
    runDetached(
        []() -> QCoro::Task<void> {
            co_await promptText(nullptr, QStringLiteral("修改备注"), QStringLiteral("输入备注名"),
                                {QStringLiteral("保存"), QStringLiteral("老王"), 1});
        }(),
        QStringLiteral("screen dialog failed: "));
    co_return co_await openedDialog("prompt-dialog");
}

QCoro::Task<QWidget *> bizScaffold(ScreenEnv &)
{
    auto *page = new BizScaffold(QStringLiteral("我的订单"));
    page->setBody(
        emptyHint(QStringLiteral("暂无订单"), IconLoader::icon(Icon::Discover, Qt::gray)));
    // An action that finishes at once: the scaffold gets something to call, with nothing to load.
    page->setRefreshAction([]() -> QCoro::Task<void> { co_return; });
    co_return page;
}

void showToast(QWidget *page)
{
    toast(page, QStringLiteral("密码已重置，请用新密码登录"));
}

} // namespace wexa::screens
