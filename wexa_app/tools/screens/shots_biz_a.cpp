/*
 * Builds the widgets to be captured for five groups of list pages and their dialogs. A builder
 * coroutine gets a signed-in service from the ScreenEnv, creates a page on it, hands the page to
 * pushed, and returns either that host or a dialog opened from the page. The void functions then
 * switch the tab of a page that is already on top, and the bool functions tell whether its data
 * has arrived. For dialogs, the host has to live as long as the dialog, so dialogOf ties the two
 * lifetimes together. Failures leave the builders as exceptions, after the host has been deleted.
 */
#include "shots_biz_a.h"

#include "shots_shell.h"

#include "biz/dating/dating_page.h"
#include "biz/express/express_page.h"
#include "biz/jobs/jobs_page.h"
#include "biz/kit/biz_list_page.h"
#include "biz/lockers/locker_page.h"
#include "biz/mail/mail_page.h"
#include "chat_service.h"
#include "ui/detached.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <stdexcept>
#include <string>

namespace wexa::screens
{

namespace
{
// 陈思远 has no dating profile yet.
const QString kWithoutProfile = QStringLiteral("19900000002");
// The detail page, the deposit and pickup forms and the parcel notice show this locker.
// lockerDepositDone uses the other one, so its real deposit does not change the parcels seen here.
const QString kGateLocker = QStringLiteral("小区东门快递柜");
const QString kDeskLocker = QStringLiteral("公司前台柜");

// The cast to Navigator is unchecked, so the argument must really be one. The cast to Page is
// checked and gives null when another kind of page is on top.
template <typename Page> Page *topOf(QWidget *navigator)
{
    return qobject_cast<Page *>(static_cast<Navigator *>(navigator)->top());
}

// Waits (up to 15 s) until the page's first load ended.
QCoro::Task<bool> loaded(BizListPage *page)
{
    // Sleeping through co_await keeps the event loop running, without which the load could not
    // finish. 1500 rounds of 10 ms make the 15 s limit.
    for (int i = 0; i < 1500 && page->isLoading(); ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    co_return !page->isLoading();
}

// The dialog that opening (a page's form or notice) shows; the page's window, which hosts it,
// goes with the dialog.
QCoro::Task<QWidget *> dialogOf(QWidget *host, QCoro::Task<void> opening, const char *key)
{
    // Not awaited, so this coroutine can go on to look for the dialog while the opening task is
    // still in progress. The key is read again after a suspension, so it has to be a string that
    // outlives the call, such as a literal.
    runDetached(std::move(opening), QStringLiteral("screen dialog failed: "));
    QWidget *dialog = co_await openedDialog(key);
    if (!dialog) {
        delete host;
        throw std::runtime_error(std::string(key) + " did not open");
    }
    // The host is also the context object of the connection: if it is destroyed first, the
    // connection goes with it and deleteLater is not called on a dead object.
    QObject::connect(dialog, &QObject::destroyed, host, &QObject::deleteLater);
    co_return dialog;
}

// A locker of the demo account with its detail page, pushed.
QCoro::Task<LockerDetailPage *> lockerDetail(ChatService &service, QString name)
{
    // The id is looked up by name on each call, so the name has to match exactly. The first match
    // wins.
    const QList<BizLocker> lockers = co_await service.biz().lockers(service.session().accessToken);
    for (const BizLocker &locker : lockers) {
        if (locker.name == name)
            co_return new LockerDetailPage(service, locker.id, locker.name);
    }
    throw std::runtime_error("demo locker missing");
}
} // namespace

// False both while loading and when the top page is not a BizListPage, so it can be asked at any
// moment once the navigator exists.
bool bizListLoaded(QWidget *navigator)
{
    auto *page = topOf<BizListPage>(navigator);
    return page && !page->isLoading();
}

QCoro::Task<QWidget *> jobsPage(ScreenEnv &env)
{
    co_return pushed(new JobsPage(*co_await env.demoService()));
}

// The result of topOf is used without a null check, here and in the other tab functions: the page
// on top must be a BizListPage.
void jobsMine(QWidget *navigator)
{
    topOf<BizListPage>(navigator)->setCurrentTab(1);
}

void jobsApplications(QWidget *navigator)
{
    topOf<BizListPage>(navigator)->setCurrentTab(2);
}

QCoro::Task<QWidget *> jobsPublishForm(ScreenEnv &env)
{
    auto *page = new JobsPage(*co_await env.demoService());
    co_return co_await dialogOf(pushed(page), page->publish(), "job-form-dialog");
}

QCoro::Task<QWidget *> datingPage(ScreenEnv &env)
{
    co_return pushed(new DatingPage(*co_await env.demoService()));
}

void datingMatches(QWidget *navigator)
{
    topOf<BizListPage>(navigator)->setCurrentTab(1);
}

void datingMine(QWidget *navigator)
{
    topOf<BizListPage>(navigator)->setCurrentTab(2);
}

QCoro::Task<QWidget *> datingPageWithoutProfile(ScreenEnv &env)
{
    co_return pushed(new DatingPage(*co_await env.serviceOf(kWithoutProfile)));
}

// The form is opened only after the page's first load has ended or the wait has run out, unlike
// jobsPublishForm, which does not wait.
QCoro::Task<QWidget *> datingProfileForm(ScreenEnv &env)
{
    auto *page = new DatingPage(*co_await env.demoService());
    QWidget *host = pushed(page);
    co_await loaded(page);
    co_return co_await dialogOf(host, page->editProfile(), "dating-form-dialog");
}

QCoro::Task<QWidget *> expressPage(ScreenEnv &env)
{
    co_return pushed(new ExpressPage(*co_await env.demoService()));
}

// Returns the page, not the sheet. The sheet's task runs on detached, and expressTimelineLoaded
// tells when its content is there.
QCoro::Task<QWidget *> expressTimeline(ScreenEnv &env)
{
    auto *page = new ExpressPage(*co_await env.demoService());
    QWidget *host = pushed(page);
    // The emptiness check guards first(), which must not be called on an empty list. Without
    // records the page is returned with no sheet, and expressTimelineLoaded then stays false.
    if (co_await loaded(page) && !page->records().isEmpty())
        runDetached(page->openTimeline(page->records().first()),
                    QStringLiteral("screen sheet failed: "));
    co_return host;
}

// The sheet is searched among the descendants of the navigator, so false means either that it has
// not been opened yet or that it is still loading.
bool expressTimelineLoaded(QWidget *navigator)
{
    auto *sheet = navigator->findChild<ExpressTimelineSheet *>();
    return sheet && !sheet->isLoading();
}

QCoro::Task<QWidget *> expressAddForm(ScreenEnv &env)
{
    auto *page = new ExpressPage(*co_await env.demoService());
    co_return co_await dialogOf(pushed(page), page->add(), "express-form-dialog");
}

QCoro::Task<QWidget *> lockerPage(ScreenEnv &env)
{
    co_return pushed(new LockerPage(*co_await env.demoService()));
}

QCoro::Task<QWidget *> lockerAddForm(ScreenEnv &env)
{
    auto *page = new LockerPage(*co_await env.demoService());
    co_return co_await dialogOf(pushed(page), page->add(), "locker-form-dialog");
}

QCoro::Task<QWidget *> lockerDetailPage(ScreenEnv &env)
{
    co_return pushed(co_await lockerDetail(*co_await env.demoService(), kGateLocker));
}

QCoro::Task<QWidget *> lockerDepositForm(ScreenEnv &env)
{
    LockerDetailPage *page = co_await lockerDetail(*co_await env.demoService(), kGateLocker);
    co_return co_await dialogOf(pushed(page), page->deposit(), "deposit-form-dialog");
}

QCoro::Task<QWidget *> lockerPickupForm(ScreenEnv &env)
{
    LockerDetailPage *page = co_await lockerDetail(*co_await env.demoService(), kGateLocker);
    co_return co_await dialogOf(pushed(page), page->pickupByCode(), "pickup-form-dialog");
}

QCoro::Task<QWidget *> lockerParcelNotice(ScreenEnv &env)
{
    LockerDetailPage *page = co_await lockerDetail(*co_await env.demoService(), kGateLocker);
    QWidget *host = pushed(page);
    // The detail is looked at only if the wait succeeded, and it may still be null then. The host
    // has no dialog yet to delete it, so it is deleted by hand before the throw.
    if (!co_await loaded(page) || !page->detail()) {
        delete host;
        throw std::runtime_error("the locker did not load");
    }
    // The first parcel still waiting.
    for (const BizLockerParcel &parcel : page->detail()->parcels) {
        if (parcel.status == 0)
            co_return co_await dialogOf(host, page->showParcel(parcel), "parcel-detail-dialog");
    }
    delete host;
    throw std::runtime_error("no waiting parcel in the demo locker");
}

// Runs the deposit through two dialogs: it fills in the form, confirms it, then polls for the
// dialog that follows. The host has to outlive the form, so its lifetime is moved from the first
// dialog to the second.
QCoro::Task<QWidget *> lockerDepositDone(ScreenEnv &env)
{
    // A real deposit into the other locker: the dialog shows the code the server issued.
    LockerDetailPage *page = co_await lockerDetail(*co_await env.demoService(), kDeskLocker);
    QWidget *host = pushed(page);
    co_await loaded(page);
    QWidget *form = co_await dialogOf(host, page->deposit(), "deposit-form-dialog");
    form->findChild<QLineEdit *>(QStringLiteral("deposit-number"))
        ->setText(QStringLiteral("YD4420198836"));
    form->findChild<QLineEdit *>(QStringLiteral("deposit-carrier"))
        ->setText(QStringLiteral("韵达快递"));
    form->findChild<QPushButton *>(QStringLiteral("deposit-form-ok"))->click();
    // Undoes the connection made in dialogOf. Otherwise the end of the form would delete the host
    // while the confirmation is still awaited.
    form->disconnect(host);
    for (int i = 0; i < 1500; ++i) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            // Hidden widgets are skipped, so the dialog is returned only once it is really on
            // screen. Between rounds the loop sleeps 10 ms, which lets the server's reply be
            // handled.
            if (top->objectName() == u"deposit-done-dialog" && top->isVisible()) {
                // From here on the host goes with the confirmation dialog, as it would have gone
                // with the form.
                QObject::connect(top, &QObject::destroyed, host, &QObject::deleteLater);
                co_return top;
            }
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    delete host;
    throw std::runtime_error("the deposit was not confirmed");
}

QCoro::Task<QWidget *> mailPage(ScreenEnv &env)
{
    co_return pushed(new MailPage(*co_await env.demoService()));
}

void mailSent(QWidget *navigator)
{
    topOf<BizListPage>(navigator)->setCurrentTab(1);
}

QCoro::Task<QWidget *> mailReadDialog(ScreenEnv &env)
{
    auto *page = new MailPage(*co_await env.demoService());
    QWidget *host = pushed(page);
    // A mail already read, so that the demo inbox keeps its unread one.
    if (!co_await loaded(page) || page->inbox().size() < 2) {
        delete host;
        throw std::runtime_error("the demo inbox did not load");
    }
    co_return co_await dialogOf(host, page->open(page->inbox().at(1), true), "mail-read-dialog");
}

QCoro::Task<QWidget *> mailComposeForm(ScreenEnv &env)
{
    auto *page = new MailPage(*co_await env.demoService());
    co_return co_await dialogOf(pushed(page), page->compose(), "mail-form-dialog");
}

} // namespace wexa::screens
