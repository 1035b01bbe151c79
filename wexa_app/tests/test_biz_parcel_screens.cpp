// The express and parcel locker screens against a real wexa-server: a followed parcel with its
// hand-kept timeline, and a parcel stored in a compartment and handed out only with its code.

#include "test_social_fixture.h"

#include "api_exception.h"
#include "biz/express/express_page.h"
#include "biz/lockers/locker_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace wexa;
using namespace wexa::testing;

namespace
{
// Milliseconds, as an upper limit: a wait ends as soon as its condition holds, so a generous value
// costs time only when a test fails.
constexpr int kWait = 20000;

// The text of compartment n's button ("3\n空闲").
QString slotText(QWidget *page, int n)
{
    // n counts from 1 and must not be lower, since at(n - 1) reads index 2 for compartment 3. The
    // result is right only while the buttons are found in compartment order. A page with fewer
    // than n buttons gives an empty text, which fails the comparison instead of reading past the
    // list.
    const QList<QPushButton *> slots =
        page->findChildren<QPushButton *>(QStringLiteral("locker-slot"));
    return n <= slots.size() ? slots.at(n - 1)->text() : QString();
}
} // namespace

// Drives the express and locker pages through their own buttons and dialogs, then compares the
// page's data with what its widgets show. Both tests share one server process, started once, while
// each builds its own fixture and users. Server replies arrive through the event loop, so a check
// after a click polls with a QTRY macro; a plain check follows only where the awaited change must
// already have brought the rest with it.
class BizParcelScreensTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> _server;
    QTemporaryDir _data;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the server and the first client exist, so that anything reading the variable
        // afterwards gets the temporary directory.
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = std::make_unique<ServerProcess>();
        // A failure here makes Qt Test skip the test functions, and the server's own output is the
        // message that explains why.
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    // Members are destroyed in reverse order, so _data would go before _server. The reset ends the
    // server while its directory still exists.
    void cleanupTestCase() { _server.reset(); }

    void expressRecordKeepsItsTimeline()
    {
        SocialFixture fixture(_server->baseUrl());
        auto me = fixture.person(QStringLiteral("收件的小王"));
        auto *page = me->push(new ExpressPage(me->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kWait);
        QCOMPARE(find<QLabel>(page, "empty-hint-text")->text(), QStringLiteral("还没有快递记录"));
        // Set up before the click, because the dialog does not exist until the click opens it. The
        // spaces around the number are there to show that the stored record is trimmed.
        fillDialog("express-form-dialog",
                   {{"express-number", " YT9081 "}, {"express-carrier", "圆通"}},
                   "express-form-ok");
        find<QPushButton>(page, "express-add")->click();
        QTRY_COMPARE_WITH_TIMEOUT(page->records().size(), 1, kWait);
        QCOMPARE(page->records().first().trackingNo, QStringLiteral("YT9081"));

        press(find<QWidget>(page, "express-card"));
        ExpressTimelineSheet *sheet = nullptr;
        // The assignment runs again at each poll, so sheet is set by the poll that finds it. The
        // search starts at the window, not at the page.
        QTRY_VERIFY_WITH_TIMEOUT(
            (sheet = find<ExpressTimelineSheet>(me->window.get(), "express-timeline")), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->isLoading(), kWait);
        for (const char *text : {"已揽收", "到达转运中心"}) {
            // Taken before the click so that the wait is for exactly one more event: 0 to 1 in the
            // first round, 1 to 2 in the second.
            const qsizetype before = sheet->events().size();
            find<QLineEdit>(sheet, "timeline-input")->setText(QString::fromUtf8(text));
            find<QPushButton>(sheet, "timeline-add")->click();
            QTRY_COMPARE_WITH_TIMEOUT(sheet->events().size(), before + 1, kWait);
            // Not polled: once the new event is listed, the adding state must be over and the
            // input empty, ready for the next entry.
            QVERIFY(!sheet->isAdding());
            QVERIFY(find<QLineEdit>(sheet, "timeline-input")->text().isEmpty());
        }
        QCOMPARE(sheet->findChildren<QWidget *>(QStringLiteral("timeline-event")).size(), 2);
        // Two events are listed and it does not matter whose button is found, since only the count
        // is checked, from 2 to 1.
        find<QToolButton>(sheet, "timeline-delete")->click();
        QTRY_COMPARE_WITH_TIMEOUT(sheet->events().size(), 1, kWait);
    }

    void parcelLeavesOnlyWithItsCode()
    {
        SocialFixture fixture(_server->baseUrl());
        auto keeper = fixture.person(QStringLiteral("门卫老张"));
        auto neighbour = fixture.person(QStringLiteral("住户小赵"), false);

        auto *page = keeper->push(new LockerPage(keeper->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kWait);
        // Zero compartments is just below the allowed 1 to 100. The single locker counted after
        // the second form also shows that this attempt created none.
        fillDialog("locker-form-dialog", {{"locker-name", "东门柜"}, {"locker-slots", "0"}},
                   "locker-form-ok");
        find<QPushButton>(page, "locker-add")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(page), QStringLiteral("格口数量需在 1–100 之间"), kWait);
        fillDialog("locker-form-dialog", {{"locker-name", " 东门柜 "}, {"locker-slots", "4"}},
                   "locker-form-ok");
        find<QPushButton>(page, "locker-add")->click();
        QTRY_COMPARE_WITH_TIMEOUT(page->lockers().size(), 1, kWait);
        // Kept for the neighbour's direct call below, which needs the id without going through a
        // page.
        const QString lockerId = page->lockers().first().id;

        press(find<QWidget>(page, "locker-card"));
        LockerDetailPage *detail = nullptr;
        // qobject_cast gives null while another page is on top, so the poll goes on until the
        // detail page is there.
        QTRY_VERIFY_WITH_TIMEOUT((detail = qobject_cast<LockerDetailPage *>(keeper->window->top())),
                                 kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!detail->isLoading(), kWait);
        QCOMPARE(slotText(detail, 3), QStringLiteral("3\n空闲"));

        // Stored in compartment 3: the code shows once, the compartment is taken.
        fillDialog("deposit-form-dialog", {{"deposit-number", "SF7001"}, {"deposit-slot", "3"}},
                   "deposit-form-ok");
        find<QPushButton>(detail, "locker-deposit")->click();
        QTRY_VERIFY_WITH_TIMEOUT(openDialog("deposit-done-dialog"), kWait);
        // Copied out while the dialog is open, because the later steps need the code after it has
        // closed.
        const QString code =
            find<QLabel>(openDialog("deposit-done-dialog"), "deposit-code")->text();
        QCOMPARE(code.size(), 6);
        find<QPushButton>(openDialog("deposit-done-dialog"), "deposit-done-button-1")->click();
        QTRY_VERIFY(!openDialog("deposit-done-dialog"));
        // Compared without waiting: the detail page must already show the deposit when the dialog
        // is gone.
        QCOMPARE(slotText(detail, 3), QStringLiteral("3\n占用"));
        QCOMPARE(detail->detail()->locker.stored, 1);

        // Nobody but the locker's keeper opens it, even with the right code.
        try {
            // Goes straight to the API with the neighbour's token. Locker and code are both right,
            // so the refusal can only come from who is asking. runTask throws the server's error
            // as an ApiException, and reaching QFAIL means that the call succeeded.
            runTask(neighbour->chat().biz().pickupParcel(neighbour->chat().session().accessToken,
                                                         lockerId, code),
                    kWait);
            QFAIL("a stranger picked the parcel up");
        } catch (const ApiException &e) {
            QCOMPARE(e.code, 30003);
        }

        // A wrong code is refused with the server's words; the right one opens compartment 3.
        const QString wrong =
            code == u"000000" ? QStringLiteral("111111") : QStringLiteral("000000");
        fillDialog("pickup-form-dialog", {{"pickup-code", wrong}}, "pickup-form-ok");
        find<QPushButton>(detail, "locker-pickup")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(detail), QStringLiteral("取件码无效"), kWait);
        QCOMPARE(slotText(detail, 3), QStringLiteral("3\n占用"));
        fillDialog("pickup-form-dialog", {{"pickup-code", code}}, "pickup-form-ok");
        find<QPushButton>(detail, "locker-pickup")->click();
        QTRY_VERIFY_WITH_TIMEOUT(openDialog("pickup-done-dialog"), kWait);
        bool saysSlot = false;
        // The sentence may be in any label of the dialog, so one match is enough. The comma after
        // the 3 ends the number, so a text about compartment 30 would not pass.
        for (QLabel *label : openDialog("pickup-done-dialog")->findChildren<QLabel *>())
            saysSlot = saysSlot || label->text().startsWith(QStringLiteral("已打开格口 3，"));
        QVERIFY(saysSlot);
        find<QPushButton>(openDialog("pickup-done-dialog"), "pickup-done-button-0")->click();
        QTRY_VERIFY(!openDialog("pickup-done-dialog"));
        QCOMPARE(slotText(detail, 3), QStringLiteral("3\n空闲"));
        QCOMPARE(detail->detail()->locker.stored, 0);
        // With nothing stored, no parcel is left to offer a pickup button.
        QVERIFY(!find<QToolButton>(detail, "parcel-pickup"));

        // The same code a second time hands nothing out.
        fillDialog("pickup-form-dialog", {{"pickup-code", code}}, "pickup-form-ok");
        // A used code gets other words than an unknown one: 请勿重复操作 here, 取件码无效 for the wrong code
        // above.
        find<QPushButton>(detail, "locker-pickup")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(detail), QStringLiteral("请勿重复操作"), kWait);
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the moc output has to be included below it for
// the slots to be found and linked.
QTEST_MAIN(BizParcelScreensTest)
#include "test_biz_parcel_screens.moc"
