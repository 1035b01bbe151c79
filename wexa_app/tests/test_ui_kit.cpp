// The UI kit: formatters and error texts as tables, the page stack, the transient message,
// the two dialogs, pull-to-refresh, and outside text drawn as typed.

#include "api_exception.h"
#include "biz/kit/card_column.h"
#include "biz/kit/form_dialog.h"
#include "outside_text.h"
#include "run_task.h"
#include "ui/api_error.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/info_band.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <stdexcept>

using namespace wexa;
using wexa::testing::runTask;

namespace
{
// Reads the parts as local time, so the expected texts can be written out plainly and still hold
// in every time zone.
qint64 localMs(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi)).toMSecsSinceEpoch();
}

// Polls the top-level windows until a visible T with this object name turns up, and gives nullptr
// on timeout. Hidden widgets are passed over, so a closed dialog that still exists is not mistaken
// for the next one of the same name.
template <typename T> T *waitForChild(const QString &name, int timeoutMs = 5000)
{
    T *found = nullptr;
    wexa::testing::waitUntil(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                // A dialog is a top-level widget itself, and findChildren leaves out the object it
                // is called on, so the window is tested apart from its children.
                if (auto *self = qobject_cast<T *>(top);
                    self && top->objectName() == name && top->isVisible())
                    found = self;
                for (T *child : top->findChildren<T *>(name)) {
                    if (child->isVisible())
                        found = child;
                }
                if (found)
                    return true;
            }
            return false;
        },
        timeoutMs);
    return found;
}

// Dialogs of the kit titled with outside text (left open for the caller to look at).
QCoro::Task<void> confirmMarkup(QWidget *context)
{
    // A named local lives in the coroutine frame, so the text lasts for as long as the dialog is
    // awaited.
    const QString message = QStringLiteral("删除 ") + wexa::testing::kMarkup;
    co_await confirmAction(context, wexa::testing::kMarkup, message);
}

// Awaiting and dropping the answer turns the prompt into a Task<void>, the one type the asked
// helper below accepts.
QCoro::Task<void> promptMarkup(QWidget *context)
{
    co_await promptText(context, wexa::testing::kMarkup, QString());
}

QCoro::Task<void> noticeMarkup(QWidget *context)
{
    const QString key = QStringLiteral("notice");
    const QStringList buttons{QStringLiteral("关闭")};
    // Title and body both carry the markup, so neither can hide behind the other.
    co_await showNotice(context, key, wexa::testing::kMarkup, new QLabel(wexa::testing::kMarkup),
                        buttons);
}
} // namespace

class UiKitTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the other slots, so the widgets they build come after the
    // theme.
    void initTestCase() { theme::install(); }

    void dateTextFormats_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("expected");
        // No time gives an empty text, unlike yuan below, where zero is an amount to show.
        QTest::newRow("zero") << qint64(0) << QString();
        QTest::newRow("negative") << qint64(-5) << QString();
        QTest::newRow("padded") << localMs(2025, 3, 7, 9, 5) << QStringLiteral("2025-03-07 09:05");
        QTest::newRow("two digits")
            << localMs(2024, 12, 31, 23, 59) << QStringLiteral("2024-12-31 23:59");
        // The smallest time that counts. Its local date depends on the zone (still 1969 west of
        // Greenwich), so Qt works out the expected text at run time.
        QTest::newRow("one ms") << qint64(1)
                                << QDateTime::fromMSecsSinceEpoch(1).toString("yyyy-MM-dd HH:mm");
    }
    void dateTextFormats()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, expected);
        QCOMPARE(dateText(ms), expected);
    }

    void yuanFormats_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("¥0.00");
        QTest::newRow("price") << qint64(1999) << QStringLiteral("¥19.99");
        // Both the missing whole part and the tens of the fraction are filled: 5 becomes 0 and 05.
        QTest::newRow("cents only") << qint64(5) << QStringLiteral("¥0.05");
        QTest::newRow("whole") << qint64(100) << QStringLiteral("¥1.00");
        // Larger than a 32-bit integer can hold (2147483647), so a narrower type anywhere on the
        // way would spoil this row.
        QTest::newRow("large") << qint64(12345678901) << QStringLiteral("¥123456789.01");
        // The sign shows once, before the whole part. In C++ -250 / 100 is -2 and -250 % 100 is
        // -50, so joining the two as they are would give -2.-50.
        QTest::newRow("refund") << qint64(-250) << QStringLiteral("¥-2.50");
    }
    void yuanFormats()
    {
        QFETCH(qint64, cents);
        QFETCH(QString, expected);
        QCOMPARE(yuan(cents), expected);
    }

    void maskPhoneRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The first three and last four characters stay and the four between become stars: 138,
        // 1234, 5678.
        QTest::newRow("phone") << "13812345678"
                               << "138****5678";
        // Masking needs both a leading 1 and exactly 11 characters; a text that misses either
        // comes back unchanged. The rows of ten and twelve characters sit on both sides of that
        // length.
        QTest::newRow("not starting with 1") << "23812345678"
                                             << "23812345678";
        QTest::newRow("ten characters") << "1381234567"
                                        << "1381234567";
        QTest::newRow("twelve characters") << "138123456789"
                                           << "138123456789";
        QTest::newRow("empty") << ""
                               << "";
    }
    void maskPhoneRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(maskPhone(text), expected);
    }

    void apiErrorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");
        // Qt Test stores a streamed plain literal as a QString, which is why these rows fit the
        // QString column.
        QTest::newRow("10004") << 10004 << "密码错误";
        QTest::newRow("10008") << 10008 << "账号已被冻结或删除";
        QTest::newRow("10018") << 10018 << "请求过于频繁，请稍后再试";
        QTest::newRow("20017") << 20017 << "对方已将你加入黑名单，消息未送达";
        QTest::newRow("30002") << 30002 << "内容不存在或已删除";
        QTest::newRow("30003") << 30003 << "没有权限执行该操作";
        QTest::newRow("30004") << 30004 << "请勿重复操作";
        QTest::newRow("30005") << 30005 << "库存不足或商品已下架";
        QTest::newRow("30006") << 30006 << "该模块已被管理员关闭";
        // A code without a fixed text falls back to what the server said.
        QTest::newRow("other: server's text") << 30001 << "服务器说明";
        QTest::newRow("unreadable answer") << ApiException::kUnreadable << "服务器说明";
    }
    void apiErrorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, expected);
        // Every row carries the same server text, so a row expecting something else shows that the
        // fixed text for the code takes precedence.
        QCOMPARE(apiError(ApiException(code, QStringLiteral("服务器说明"))), expected);
    }

    void apiErrorOfOtherFailures()
    {
        // Failures that are not an ApiException share one prefix followed by their own message,
        // whatever their type.
        QCOMPARE(apiError(NetworkException(QStringLiteral("connection refused"))),
                 QStringLiteral("网络异常：connection refused"));
        QCOMPARE(apiError(std::runtime_error("missing key \"data\"")),
                 QStringLiteral("网络异常：missing key \"data\""));
        // Inside an exception_ptr the type is hidden; the code must still be found, giving the
        // same text as row 30004 above.
        QCOMPARE(apiError(std::make_exception_ptr(ApiException(30004, QStringLiteral("x")))),
                 QStringLiteral("请勿重复操作"));
    }

    // The two functions are not interchangeable: 10004 is a wrong password for apiError but an
    // expired sign-in here.
    void apiErrorTextOfMessagingScreens_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("10004") << 10004 << "登录已失效，请重新登录";
        QTest::newRow("10005") << 10005 << "Wexa号不存在";
        // This code shows the server's text bare, while an unlisted one such as 20001 wraps it
        // together with the number.
        QTest::newRow("20006: server's text") << 20006 << "不是好友";
        QTest::newRow("20017") << 20017 << "对方已将你加入黑名单，消息未送达";
        QTest::newRow("other") << 20001 << "出错了（20001）：不是好友";
    }
    void apiErrorTextOfMessagingScreens()
    {
        QFETCH(int, code);
        QFETCH(QString, expected);
        QCOMPARE(apiErrorText(ApiException(code, QStringLiteral("不是好友"))), expected);
    }

    // push hands back a task that stays pending while the page is up and completes with the value
    // given to pop. depth counts pushed pages only, so the root alone is 0.
    void navigatorPushCompletesWithResult()
    {
        Navigator navigator;
        navigator.setRoot(new QWidget());
        navigator.resize(400, 300);
        navigator.show();

        auto *page = new QWidget();
        // The page is up as soon as push returns, before anyone awaits the task; the checks below
        // rely on that.
        auto pushed = navigator.push(page);
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.currentWidget(), page);
        QVERIFY(navigator.isPushed(page));

        navigator.pop(QStringLiteral("13812345678"));
        // The task is moved in because it has a single owner; the value arrives as a QVariant.
        QCOMPARE(runTask(std::move(pushed)).toString(), QStringLiteral("13812345678"));
        QCOMPARE(navigator.depth(), 0);
        QCOMPARE(navigator.currentWidget(), navigator.root());
        // Popping the root does nothing.
        navigator.pop();
        QCOMPARE(navigator.currentWidget(), navigator.root());
    }

    void navigatorDismissals()
    {
        Navigator navigator;
        navigator.setRoot(new QWidget());
        navigator.resize(400, 300);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));

        // Esc pops the top page only.
        auto first = navigator.push(new QWidget());
        // The page is a line edit holding the focus, so Esc goes first to an input field and must
        // still reach the navigator.
        auto *top = new QLineEdit();
        auto second = navigator.push(top);
        top->setFocus();
        navigator.activateWindow();
        QTest::keyClick(top, Qt::Key_Escape);
        // A dismissal completes the task with an invalid QVariant, which a caller can tell from a
        // page that returned a value.
        QVERIFY(!runTask(std::move(second)).isValid());
        QCOMPARE(navigator.depth(), 1);

        // The back button of a scaffold on a pushed page.
        auto *scaffold = new BizScaffold(QStringLiteral("找回密码"));
        auto third = navigator.push(scaffold);
        auto *back = scaffold->findChild<QToolButton *>(QStringLiteral("scaffold-back"));
        QVERIFY(back && back->isVisible());
        back->click();
        QVERIFY(!runTask(std::move(third)).isValid());
        // The first page is still below: each dismissal so far took just one page off.
        QCOMPARE(navigator.depth(), 1);

        // A new root dismisses what was pushed.
        navigator.setRoot(new QWidget());
        // This task has been pending since the start of the test, through two other pops, and ends
        // only now.
        QVERIFY(!runTask(std::move(first)).isValid());
        QCOMPARE(navigator.depth(), 0);
    }

    // A coroutine waiting on a page must not hang when the window is destroyed: the navigator's
    // end completes the task with an invalid value.
    void navigatorGoingCompletesWaiters()
    {
        auto navigator = std::make_unique<Navigator>();
        navigator->setRoot(new QWidget());
        auto pushed = navigator->push(new QWidget());
        navigator.reset();
        QVERIFY(!runTask(std::move(pushed)).isValid());
    }

    void transientMessageReplacesAndTimes()
    {
        QWidget window;
        window.resize(600, 400);
        auto *inner = new QWidget(&window);
        window.show();

        toast(inner, QStringLiteral("第一条"));
        // Looked up from an inner widget, the message belongs to the whole window, as the parent
        // check below shows.
        TransientMessage *overlay = TransientMessage::of(inner);
        QVERIFY(overlay && overlay->isVisible());
        QCOMPARE(overlay->durationMs(), TransientMessage::kToastMs);
        QCOMPARE(overlay->parentWidget(), &window);

        toast(inner, QStringLiteral("第二条"));
        // A second message reuses the same overlay instead of stacking another, so the pointer
        // taken above stays good for the rest of the test.
        QCOMPARE(window.findChildren<TransientMessage *>().size(), 1);
        QCOMPARE(overlay->text(), QStringLiteral("第二条"));
        QCOMPARE(overlay->accessibleName(), QStringLiteral("第二条"));
        // Pins the actual number, which the comparison with kToastMs above would not: 2000 ms for
        // a toast, then 1000 for success and 4000 for failure.
        QCOMPARE(overlay->durationMs(), 2000);

        showSuccess(inner, QStringLiteral("已保存"));
        QCOMPARE(overlay->durationMs(), 1000);
        showFailure(inner, QStringLiteral("保存失败"));
        QCOMPARE(overlay->durationMs(), 4000);
        // Inside the window, above its bottom edge.
        QVERIFY(window.rect().contains(overlay->geometry()));

        // It goes by itself.
        toast(inner, QStringLiteral("短"));
        // The toast lasts 2 seconds; the wide limit leaves room for a slow machine, and the wait
        // ends as soon as the overlay hides.
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), 10000);
    }

    // Names, titles and server texts in the kit's widgets, in a bare label of a screen and in
    // a tool tip are drawn as typed, never as markup.
    void outsideTextShowsAsTyped()
    {
        using wexa::testing::kMarkup;
        QWidget window;
        window.resize(600, 400);
        window.show();
        // Returns its argument so that each case below can build, show and hand over a widget in
        // one expression.
        const auto shown = [](QWidget *widget) {
            widget->show();
            return widget;
        };
        // Starts the dialog without waiting for its answer, since none comes before the checks are
        // done, then finds the dialog by its object name.
        const auto asked = [](QCoro::Task<void> task, const char *key) -> QWidget * {
            runDetached(std::move(task), QString());
            return waitForChild<QDialog>(QString::fromLatin1(key));
        };
        // Each widget is opened only when its turn comes in the loop; the name tells which one
        // failed.
        struct Case {
            const char *name;
            std::function<QWidget *()> open;
        };
        const QList<Case> cases{
            {"a screen's own label", [&] { return shown(new QLabel(kMarkup, &window)); }},
            {"a card's text", [&] { return shown(textLabel(kMarkup)); }},
            {"the message bar",
             [&] {
                 showFailure(&window, kMarkup);
                 return TransientMessage::of(&window);
             }},
            {"an info row",
             [&] {
                 // Title, value and subtitle all get the markup, since one plain field says
                 // nothing about the others.
                 auto *row = new InfoRow(kMarkup, &window);
                 row->setValue(kMarkup);
                 row->setSubtitle(kMarkup);
                 return shown(row);
             }},
            {"a page title", [&] { return shown(new BizScaffold(kMarkup, &window)); }},
            {"an empty hint", [&] { return shown(emptyHint(kMarkup, {}, &window)); }},
            {"a confirmation", [&] { return asked(confirmMarkup(&window), "confirm-dialog"); }},
            {"a prompt", [&] { return asked(promptMarkup(&window), "prompt-dialog"); }},
            {"a notice", [&] { return asked(noticeMarkup(&window), "notice-dialog"); }},
            {"a tool tip",
             [&]() -> QWidget * {
                 QToolTip::showText(window.mapToGlobal(QPoint(20, 20)), kMarkup, &window);
                 QLabel *tip = nullptr;
                 // showText returns no widget. Qt draws the tip in a top-level label of its own,
                 // so it is searched for by that label's object name.
                 wexa::testing::waitUntil([&] {
                     for (QWidget *top : QApplication::topLevelWidgets()) {
                         if (top->objectName() == u"qtooltip_label" && top->isVisible())
                             tip = qobject_cast<QLabel *>(top);
                     }
                     return tip != nullptr;
                 });
                 // Still null if no tip appeared, which the first check in the loop reports.
                 return tip;
             }},
        };
        for (const Case &c : cases) {
            QWidget *widget = c.open();
            QVERIFY2(widget, c.name);
            const QStringList markup = wexa::testing::markupLabels(widget);
            QVERIFY2(markup.isEmpty(),
                     qPrintable(QString::fromLatin1(c.name) + QStringLiteral(" draws markup: ") +
                                markup.join(QStringLiteral(" | "))));
            // The check for markup alone would also pass for a widget that shows nothing, so the
            // typed text must be there too.
            QVERIFY2(wexa::testing::showsAsTyped(widget), c.name);
            // Dismissing the dialog lets its detached task finish while the window it was opened
            // on still exists.
            if (auto *dialog = qobject_cast<QDialog *>(widget))
                dialog->reject();
        }
        QToolTip::hideText();
    }

    // Every part follows one order: start the task, wait for the dialog, answer it, then collect
    // the result. Collecting first would wait for an answer that nobody gives.
    void confirmActionResults()
    {
        QWidget window;
        window.show();
        auto accepted =
            confirmAction(&window, QStringLiteral("退出登录"),
                          QStringLiteral("确定要退出当前账号吗？"), QStringLiteral("退出"));
        auto *ok = waitForChild<QPushButton>(QStringLiteral("confirm-ok"));
        QVERIFY(ok);
        // The last argument of confirmAction names the confirming button.
        QCOMPARE(ok->text(), QStringLiteral("退出"));
        ok->click();
        QVERIFY(runTask(std::move(accepted)));

        auto cancelled = confirmAction(&window, QStringLiteral("删除"), QStringLiteral("确定？"));
        auto *cancel = waitForChild<QPushButton>(QStringLiteral("confirm-cancel"));
        QVERIFY(cancel);
        cancel->click();
        QVERIFY(!runTask(std::move(cancelled)));

        // Esc dismisses.
        auto dismissed = confirmAction(&window, QStringLiteral("删除"), QStringLiteral("确定？"));
        auto *dialog = waitForChild<QDialog>(QStringLiteral("confirm-dialog"));
        QVERIFY(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!runTask(std::move(dismissed)));

        // The parent going away counts as a dismissal.
        auto *owner = new QWidget();
        owner->show();
        auto orphaned = confirmAction(owner, QStringLiteral("删除"), QStringLiteral("确定？"));
        QVERIFY(waitForChild<QDialog>(QStringLiteral("confirm-dialog")));
        // The task must still end, with false, although no button was pressed and the widget it
        // was asked for is gone.
        delete owner;
        QVERIFY(!runTask(std::move(orphaned)));
    }

    void promptTextResults()
    {
        QWidget window;
        window.show();
        auto typed = promptText(&window, QStringLiteral("备注"), QStringLiteral("输入备注"),
                                {QStringLiteral("保存"), QStringLiteral("老王"), 1});
        // The prompt runs without blocking, so the test can reach into its field while the task is
        // pending.
        auto *field = waitForChild<QLineEdit>(QStringLiteral("prompt-field"));
        QVERIFY(field);
        // The options carry the starting text, which is there to edit when the dialog opens.
        QCOMPARE(field->text(), QStringLiteral("老王"));
        field->setText(QStringLiteral("  王老板 "));
        QTest::keyClick(field, Qt::Key_Return);
        // Return in the field confirms like the button, and the spaces around the text are
        // trimmed.
        QCOMPARE(runTask(std::move(typed)), std::optional<QString>(QStringLiteral("王老板")));

        // Only spaces: the empty text, not none.
        auto blank = promptText(&window, QStringLiteral("备注"), QString());
        field = waitForChild<QLineEdit>(QStringLiteral("prompt-field"));
        QVERIFY(field);
        field->setText(QStringLiteral("   "));
        waitForChild<QPushButton>(QStringLiteral("prompt-ok"))->click();
        // An optional holding an empty text means the user cleared the value; callers must keep it
        // apart from the nullopt of a cancelled prompt below.
        QCOMPARE(runTask(std::move(blank)), std::optional<QString>(QString()));

        auto cancelled = promptText(&window, QStringLiteral("备注"), QString());
        waitForChild<QPushButton>(QStringLiteral("prompt-cancel"))->click();
        QCOMPARE(runTask(std::move(cancelled)), std::nullopt);
    }

    void scaffoldRefreshes()
    {
        // Declared before the page, so it outlives the refresh action that holds a reference to
        // it.
        int runs = 0;
        BizScaffold page(QStringLiteral("订单"));
        auto *list = new QListWidget();
        // Fifty rows overflow a page 300 pixels high, which gives the list the scroll range needed
        // for the part away from the top.
        for (int i = 0; i < 50; ++i)
            list->addItem(QStringLiteral("行 %1").arg(i));
        page.setBody(list);
        // The co_return makes this lambda a coroutine, as the action has to return a task.
        page.setRefreshAction([&runs]() -> QCoro::Task<void> {
            ++runs;
            co_return;
        });
        page.resize(400, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        auto *button = page.findChild<QToolButton *>(QStringLiteral("scaffold-refresh"));
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QStringLiteral("刷新"));
        button->click();
        // Polled, since the refresh may run only after the click has returned.
        QTRY_COMPARE(runs, 1);

        // Scrolling up past the top: two notches.
        auto wheelUp = [&] {
            const QPoint at(50, 50);
            // An angle delta of 120 is one notch of an ordinary mouse wheel, positive for
            // scrolling up. It is sent to the viewport, where a scroll area receives its wheel
            // events.
            QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list->viewport(), &event);
        };
        wheelUp();
        wheelUp();
        // The two notches make one refresh together: runs goes from 1 to 2, and the later check
        // finds it still at 2.
        QTRY_COMPARE(runs, 2);

        // Not at the top: scrolling up only scrolls.
        list->verticalScrollBar()->setValue(10);
        QWheelEvent event(QPointF(50, 50), list->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &event);
        // That nothing happens cannot be polled for: QTRY_COMPARE would pass at once, so a late
        // refresh gets a fixed time to show up.
        QTest::qWait(50);
        QCOMPARE(runs, 2);

        // F5.
        page.activateWindow();
        // Keyboard focus needs an active window, so the key press waits for it.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F5);
        QTRY_COMPARE(runs, 3);
        // Not on a pushed page: no back button.
        QVERIFY(!page.findChild<QToolButton *>(QStringLiteral("scaffold-back"))->isVisible());
    }

    void emptyHintShowsText()
    {
        // Made without a parent, so the test owns the hint and must delete it.
        std::unique_ptr<QWidget> hint(emptyHint(QStringLiteral("暂无订单")));
        auto *text = hint->findChild<QLabel *>(QStringLiteral("empty-hint-text"));
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("暂无订单"));
        // The hint is itself a scroll area, the same base class as the list that the refresh test
        // scrolls.
        QVERIFY(qobject_cast<QAbstractScrollArea *>(hint.get()));
    }
};

// Supplies main with a QApplication, which widgets need. The moc file follows because a class with
// Q_OBJECT declared in a .cpp needs its generated code after the declaration.
QTEST_MAIN(UiKitTest)
#include "test_ui_kit.moc"
