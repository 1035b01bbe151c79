/*
 * Builds the account, help, test and administration screens, and fills or clicks them to reach
 * further states. Pages are put on a Navigator, while the two dialogs are started detached and
 * then picked up by openedDialog(), so their builders return the dialog itself. The choice of
 * account decides what is shown: most builders use the demo service, and two sign in through
 * serviceOf() with a phone number. The loaded checks look at the top page and are meant to be
 * asked repeatedly until they turn true.
 */
#include "shots_me.h"

#include "shots_shell.h"

#include "admin/admin_page.h"
#include "admin/admin_user_model.h"
#include "chat_service.h"
#include "me/about_dialog.h"
#include "me/change_password_dialog.h"
#include "me/entry_row.h"
#include "me/help_page.h"
#include "me/me_page.h"
#include "me/profile_edit_page.h"
#include "me/settings_page.h"
#include "me/test_page.h"
#include "ui/detached.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace wexa::screens
{

namespace
{
// 陈思远 helps run the demo service; 王雨桐 is a plain user.
const QString kDemoAdministrator = QStringLiteral("19900000002");
const QString kDemoUser = QStringLiteral("19900000003");

// Gives null when the top page is of another type, for example while the empty root that pushed()
// sets is still on top. The loaded checks rely on this to answer false instead of reading a wrong
// object. The argument itself must be a Navigator, as that cast is unchecked.
template <typename Page> Page *topPage(QWidget *navigator)
{
    return qobject_cast<Page *>(static_cast<Navigator *>(navigator)->top());
}
} // namespace

QCoro::Task<QWidget *> mePageOfAUser(ScreenEnv &env)
{
    ChatService *service = co_await env.serviceOf(kDemoUser);
    auto *navigator = new Navigator();
    navigator->setRoot(new MePage(*service, [] {}));
    co_return navigator;
}

QCoro::Task<QWidget *> aboutDialog(ScreenEnv &env)
{
    // The address is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while the lambda object is gone at the end of this statement, with the dialog still
    // open.
    runDetached(
        [](QString baseUrl) -> QCoro::Task<void> {
            co_await showAboutDialog(nullptr, baseUrl);
        }(env.baseUrl()),
        QStringLiteral("screen dialog failed: "));
    co_return co_await openedDialog("about-dialog");
}

QCoro::Task<QWidget *> settingsPage(ScreenEnv &env)
{
    co_return pushed(new SettingsPage(*co_await env.demoService()));
}

// Tests that the setting has a value at all, not which value it is.
bool settingsPageLoaded(QWidget *navigator)
{
    auto *page = topPage<SettingsPage>(navigator);
    return page && page->phoneSearchable().has_value();
}

QCoro::Task<QWidget *> profileEditPage(ScreenEnv &env)
{
    co_return pushed(new ProfileEditPage(*co_await env.demoService()));
}

QCoro::Task<QWidget *> changePasswordDialog(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    runDetached(
        [](ChatService *chat) -> QCoro::Task<void> {
            co_await ChangePasswordDialog::ask(nullptr, *chat);
        }(service),
        QStringLiteral("screen dialog failed: "));
    co_return co_await openedDialog("change-password-dialog");
}

// The two new passwords differ only in their last letter, "new-password" against "new-passwort",
// so the submit click meets a confirmation that does not match. The fields are filled before the
// click because the click acts on what they hold.
void changePasswordMismatch(QWidget *dialog)
{
    dialog->findChild<QLineEdit *>(QStringLiteral("pwd-old"))->setText(QStringLiteral("old-pass"));
    dialog->findChild<QLineEdit *>(QStringLiteral("pwd-new"))
        ->setText(QStringLiteral("new-password"));
    dialog->findChild<QLineEdit *>(QStringLiteral("pwd-confirm"))
        ->setText(QStringLiteral("new-passwort"));
    dialog->findChild<QPushButton *>(QStringLiteral("pwd-submit"))->click();
}

QCoro::Task<QWidget *> helpPage(ScreenEnv &env)
{
    co_return pushed(new HelpPage(env.baseUrl()));
}

// Finds the row by its object name, whose number counts from 0.
void helpPageOpenFirst(QWidget *navigator)
{
    navigator->findChild<EntryRow *>(QStringLiteral("help-question-0"))->click();
}

QCoro::Task<QWidget *> testPage(ScreenEnv &env)
{
    co_return pushed(new TestPage(*co_await env.demoService()));
}

// The dash is the label's text before a version is known, so the end of the refresh alone is not
// enough. The null test comes first because the later terms use the page.
bool testPageLoaded(QWidget *navigator)
{
    auto *page = topPage<TestPage>(navigator);
    return page && !page->isRefreshing() &&
           page->findChild<QLabel *>(QStringLiteral("test-version"))->text() != u"—";
}

QCoro::Task<QWidget *> adminPageAsFounder(ScreenEnv &env)
{
    co_return pushed(new AdminPage(*co_await env.demoService()));
}

QCoro::Task<QWidget *> adminPageAsAdministrator(ScreenEnv &env)
{
    co_return pushed(new AdminPage(*co_await env.serviceOf(kDemoAdministrator)));
}

// An empty list never counts as loaded, since adminPageOpenSheet() needs a row to click.
bool adminPageLoaded(QWidget *navigator)
{
    auto *page = topPage<AdminPage>(navigator);
    return page && !page->isLoading() && page->model()->rowCount() > 0;
}

// Emits the list's own clicked signal, so the sheet opens as it would for a real click without a
// mouse position. The row is looked up by user number, so the sort order does not matter, but the
// model must already be filled.
void adminPageOpenSheet(QWidget *navigator)
{
    // 王雨桐 (Wexa号 3): a plain user, so both kinds of administrator get a full sheet.
    auto *page = topPage<AdminPage>(navigator);
    Q_EMIT page->list()->clicked(page->model()->index(page->model()->rowOf(3)));
}

} // namespace wexa::screens
