// The kit's controls as a keyboard and screen-reader user meets them: the focus ring shows
// only while the keyboard moves the focus, and the navigation bar reads as a tab list. Failures
// reach the user in Chinese words of ours, never in a library's English.

#include "api_exception.h"
#include "chat/plus_menu.h"
#include "conversation/action_sheet.h"
#include "discover/discover_modules.h"
#include "discover/module_grid.h"
#include "free_port.h"
#include "json_bounded.h"
#include "media/playback_error_text.h"
#include "network_error_text.h"
#include "rest_client.h"
#include "run_task.h"
#include "ui/api_error.h"
#include "ui/bottom_sheet.h"
#include "ui/focus_ring.h"
#include "ui/navigation_bar.h"
#include "ui/row_list.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace wexa;

namespace
{
// Looks for the unaccented letters a to z and A to Z alone. Digits, punctuation and Chinese
// characters pass, so a text such as "（10099）" counts as free of Latin letters, while one "s" is
// enough to return true.
bool hasLatinLetters(const QString &text)
{
    for (const QChar c : text) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            return true;
    }
    return false;
}

// The contrast ratio of two opaque colours as the accessibility guidelines define it.
double contrast(const QColor &a, const QColor &b)
{
    // Weighs the three linearised channels into one brightness from 0 for black to 1 for white.
    // redF() and its siblings already run from 0 to 1, which is the range the channel formula
    // expects.
    auto luminance = [](const QColor &c) {
        // Undoes the sRGB curve: a straight line near black, a power curve above it. Without this
        // step dark colours would count as too bright and the ratio would come out wrong.
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the lighter colour on top makes the order of the arguments irrelevant. White against
    // black gives 1.05 / 0.05 = 21, equal colours give 1. The 0.05 also keeps the division defined
    // when one colour is pure black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// One user action on a Row. The data tables carry these as int inside a QList<int>, and the test
// casts each back to Step before it runs it.
enum class Step { TabForward, TabBack, ClickFirst, ClickSecond, ArrowKey, TypeText, FocusByCode };

// A row of a line edit and two buttons in an active window.
struct Row {
    // Owns the three controls below: the layout makes them its children, so they are deleted with
    // the window and Row needs no destructor. A control deleted earlier takes itself out of the
    // window's children first.
    QWidget window;
    QLineEdit *edit = new QLineEdit();
    QPushButton *first = new QPushButton(QStringLiteral("一"));
    QPushButton *second = new QPushButton(QStringLiteral("二"));

    // The controls join the window in the order edit, first, second, and the expected results of
    // the Tab steps rest on that order. Showing and activating only asks for activation, so a test
    // must still wait for the active window before it sends keys.
    Row()
    {
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(first);
        layout->addWidget(second);
        window.resize(400, 80);
        window.show();
        window.activateWindow();
    }

    // Performs one step. The focus widget is read afresh on each call, so a chain of key steps
    // follows the focus wherever the previous step left it; with no focus the key goes to the
    // window. Clicks and the focus by code aim at fixed buttons whatever has the focus.
    void run(Step step)
    {
        QWidget *focus = QApplication::focusWidget();
        switch (step) {
        case Step::TabForward:
            QTest::keyClick(focus ? focus : &window, Qt::Key_Tab);
            break;
        case Step::TabBack:
            QTest::keyClick(focus ? focus : &window, Qt::Key_Backtab);
            break;
        case Step::ClickFirst:
            QTest::mouseClick(first, Qt::LeftButton);
            break;
        case Step::ClickSecond:
            QTest::mouseClick(second, Qt::LeftButton);
            break;
        case Step::ArrowKey:
            QTest::keyClick(focus ? focus : &window, Qt::Key_Right);
            break;
        case Step::TypeText:
            QTest::keyClicks(focus ? focus : &window, QStringLiteral("ab"));
            break;
        case Step::FocusByCode:
            // Qt::OtherFocusReason says neither keyboard nor mouse, so whether the ring shows has
            // to follow from the input that came before this step.
            second->setFocus(Qt::OtherFocusReason);
            break;
        }
    }

    // Turns a name from the data table into the control. The empty name gives a null pointer,
    // which is how the table says "no ring"; a name it does not know gives the same.
    QWidget *named(const QString &name)
    {
        if (name == u"edit")
            return edit;
        if (name == u"first")
            return first;
        if (name == u"second")
            return second;
        return nullptr;
    }
};
} // namespace

// Each test builds its own widgets or models and drops them at its end, so the tests share nothing
// but the theme installed at the start.
class KitControlsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test, so every control below is built with the theme in place.
    void initTestCase() { theme::install(); }

    // "steps" is what the user does, "focused" the control that must have the focus afterwards,
    // and "ringed" the one that must wear the ring, empty for none. The two differ exactly in the
    // rows where the focus came by mouse.
    void focusRingFollowsTheKeyboardOnly_data()
    {
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("ringed");
        // Lets a row be written with Step names although its column holds plain numbers.
        auto steps = [](std::initializer_list<Step> list) {
            QList<int> out;
            for (Step step : list)
                out.append(int(step));
            return out;
        };
        // The click puts the focus on first without a ring; Tab then moves it to second and must
        // bring the ring with it.
        QTest::newRow("tab") << steps({Step::ClickFirst, Step::TabForward}) << "second"
                             << "second";
        QTest::newRow("back tab") << steps({Step::ClickSecond, Step::TabBack}) << "first"
                                  << "first";
        QTest::newRow("click") << steps({Step::ClickSecond}) << "second"
                               << "";
        // The ring is already on second when the mouse clicks first. The click must take the ring
        // away, not carry it along to the new focus.
        QTest::newRow("click after tab")
            << steps({Step::ClickFirst, Step::TabForward, Step::ClickFirst}) << "first"
            << "";
        // The button hands the focus on (wrapping round to the field): the ring goes along.
        QTest::newRow("arrow after click") << steps({Step::ClickSecond, Step::ArrowKey}) << "edit"
                                           << "edit";
        // Traced: click on first, back to edit with a ring, click on first without one, back to
        // edit with a ring again. Typing "ab" there must leave the ring as it is.
        QTest::newRow("typing after click")
            << steps({Step::ClickFirst, Step::TabBack, Step::ClickFirst, Step::TabBack,
                      Step::TypeText})
            << "edit"
            << "edit";
        // These last two rows end with the same setFocus call on second. After a Backtab the ring
        // goes along, after a mouse click it stays hidden, so the last real input decides.
        QTest::newRow("code after keyboard")
            << steps({Step::ClickFirst, Step::TabBack, Step::FocusByCode}) << "second"
            << "second";
        QTest::newRow("code after click")
            << steps({Step::ClickFirst, Step::FocusByCode}) << "second"
            << "";
    }

    void focusRingFollowsTheKeyboardOnly()
    {
        QFETCH(QList<int>, steps);
        QFETCH(QString, focused);
        QFETCH(QString, ringed);
        Row row;
        // The application has no focus widget until the window is active. Steps sent earlier could
        // land on the window instead of a control and make the result depend on timing.
        QVERIFY(QTest::qWaitForWindowActive(&row.window));
        for (int step : steps)
            row.run(Step(step));
        QCOMPARE(QApplication::focusWidget(), row.named(focused));
        QCOMPARE(FocusRing::ringedWidget(), row.named(ringed));
    }

    // Deletes a control while it wears the ring. The ring must forget it at once, and must still
    // work for the next move of the keyboard focus.
    void focusRingGoesWithItsControl()
    {
        Row row;
        QVERIFY(QTest::qWaitForWindowActive(&row.window));
        row.run(Step::ClickFirst);
        row.run(Step::TabForward);
        QCOMPARE(FocusRing::ringedWidget(), row.second);
        delete row.second;
        // Keeps the Row from handing out a pointer to the deleted button in a later step.
        row.second = nullptr;
        QCOMPARE(FocusRing::ringedWidget(), nullptr);
        // Which control the focus lands on after the deletion is left open. What counts is that
        // there is a ring again and that it sits on the control with the focus.
        row.run(Step::TabForward);
        QVERIFY(FocusRing::ringedWidget() != nullptr);
        QCOMPARE(FocusRing::ringedWidget(), QApplication::focusWidget());
    }

    // Each row is a pair of colours that meet on screen and the least contrast they may have.
    // Changing a theme colour therefore tests it against each background listed with it, not
    // against white alone.
    void themeColoursAreReadable_data()
    {
        QTest::addColumn<QColor>("front");
        QTest::addColumn<QColor>("back");
        QTest::addColumn<double>("least");
        const QColor white(Qt::white);
        // Text: 4.5:1.
        QTest::newRow("grey on white") << theme::kSecondaryText << white << 4.5;
        QTest::newRow("grey on app bar")
            << theme::kSecondaryText << theme::kAppBarBackground << 4.5;
        QTest::newRow("grey on page") << theme::kSecondaryText << theme::kScaffoldBackground << 4.5;
        QTest::newRow("grey on rail")
            << theme::kSecondaryText << theme::kNavigationBackground << 4.5;
        QTest::newRow("green text on white") << theme::kGreenText << white << 4.5;
        QTest::newRow("green text on rail")
            << theme::kGreenText << theme::kNavigationBackground << 4.5;
        // The background is written out here instead of being taken from the theme. A new
        // kGreenText is tested by this row, but a new button fill has to be entered by hand.
        QTest::newRow("tonal button") << theme::kGreenText << QColor(0xE6, 0xF7, 0xEE) << 4.5;
        QTest::newRow("error on white") << theme::kError << white << 4.5;
        QTest::newRow("destructive button") << white << theme::kError << 4.5;
        QTest::newRow("badge count") << white << theme::kBadge << 4.5;
        // The focus ring: 3:1 against what surrounds a control.
        QTest::newRow("ring on white") << theme::kFocusRing << white << 3.0;
        QTest::newRow("ring on app bar") << theme::kFocusRing << theme::kAppBarBackground << 3.0;
        QTest::newRow("ring on page") << theme::kFocusRing << theme::kScaffoldBackground << 3.0;
    }

    void themeColoursAreReadable()
    {
        QFETCH(QColor, front);
        QFETCH(QColor, back);
        QFETCH(double, least);
        const double ratio = contrast(front, back);
        // The message shows the ratio rounded to two digits, so a ratio of 4.496 fails against 4.5
        // although it prints as 4.50.
        QVERIFY2(ratio >= least, qPrintable(QString::number(ratio, 'f', 2)));
    }

    // The texts are made while the table is built; the test itself only inspects the finished
    // strings. A new kind of failure is covered by adding one row here.
    void failuresReadInChinese_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << networkErrorText(QNetworkReply::ConnectionRefusedError);
        QTest::newRow("no host") << networkErrorText(QNetworkReply::HostNotFoundError);
        QTest::newRow("timeout") << networkErrorText(QNetworkReply::TimeoutError);
        QTest::newRow("tls") << networkErrorText(QNetworkReply::SslHandshakeFailedError);
        QTest::newRow("proxy") << networkErrorText(QNetworkReply::ProxyNotFoundError);
        QTest::newRow("cut short") << networkErrorText(QNetworkReply::ProtocolFailure);
        QTest::newRow("other") << networkErrorText(QNetworkReply::UnknownNetworkError);
        // The exceptions in this row and the next carry English details on purpose. Those details
        // must not come through into the text shown to the user.
        QTest::newRow("format") << failureText(FormatError("missing key \"data\""));
        QTest::newRow("json bound") << failureText(JsonLimitError("too deep"));
        // One row for each code from 0 to 5, named "playback 0" to "playback 5", so a failure
        // names the code at fault.
        for (int code = 0; code <= 5; ++code)
            QTest::addRow("playback %d", code) << playbackErrorText(code);
    }

    void failuresReadInChinese()
    {
        QFETCH(QString, text);
        QVERIFY(!text.isEmpty());
        QVERIFY2(!hasLatinLetters(text), qPrintable(text));
    }

    void unreachableServerIsSaidInChinese()
    {
        // Nothing listens on a fresh free port: the connection is refused.
        RestClient rest(QStringLiteral("http://127.0.0.1:%1").arg(wexa::testing::freePort()));
        QString shown;
        // No separate check for a missing exception is needed: had ping() succeeded, the text
        // would stay empty and the comparison of its beginning would fail.
        try {
            wexa::testing::runTask(rest.ping());
        } catch (const std::exception &e) {
            shown = apiError(e);
        }
        QVERIFY(shown.startsWith(QStringLiteral("网络异常：")));
        QVERIFY2(!hasLatinLetters(shown), qPrintable(shown));
    }

    void paintedStatesAreSpoken_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QStringList>("says");
        // Builds one entry, lets the caller change it, and returns what the model gives a screen
        // reader for it. No view is involved. The text is copied out before the local model goes
        // away.
        auto row = [](std::function<void(RowItem &)> fill) {
            RowItem item;
            item.kind = RowItem::Kind::Entry;
            item.key = QStringLiteral("k");
            item.title = QStringLiteral("周明");
            fill(item);
            RowListModel model;
            model.setRows({item});
            return model.index(0, 0).data(Qt::AccessibleTextRole).toString();
        };
        QTest::newRow("presence online") << row([](RowItem &i) {
            i.online = true;
            i.trailing = QStringLiteral("在线");
        }) << QStringList{"周明", "在线"};
        // This row sets no trailing words, so the spoken 离线 has to come from the presence state
        // itself.
        QTest::newRow("presence dot only")
            << row([](RowItem &i) { i.online = false; }) << QStringList{"周明", "离线"};
        QTest::newRow("badge") << row([](RowItem &i) {
            i.badge = QStringLiteral("群主");
            i.subtitle = QStringLiteral("Wexa号 7");
        }) << QStringList{"周明", "群主", "Wexa号 7"};
        // Takes whatever module stands first, so the rows compare with its own name and survive a
        // change of the list. The list must not be empty.
        const DiscoverModule module = officialModules().first();
        ModuleTile off(module, true);
        // The name is read after this call, so it has to reflect a tile that was switched off
        // after it was built.
        off.setSwitchedOff(true);
        QTest::newRow("locked tile")
            << off.accessibleName() << QStringList{module.name, "已被管理员关闭"};
        ModuleTile soon(module, false);
        QTest::newRow("soon tile") << soon.accessibleName() << QStringList{module.name, "即将开放"};
    }

    void paintedStatesAreSpoken()
    {
        QFETCH(QString, spoken);
        QFETCH(QStringList, says);
        // Looks for each part on its own, so order, separators and further words are free. The
        // message shows the whole spoken text beside the missing part.
        for (const QString &part : says)
            QVERIFY2(spoken.contains(part), qPrintable(spoken + QStringLiteral(" / ") + part));
    }

    // Both kinds of sheet are held to the same three widths. 900 is the edge case: it already
    // counts as wide, while 800 gets the sheet at the bottom.
    void sheetsFollowTheWindowWidth_data()
    {
        // "choice": the kit's sheet of words; "action": the conversation's sheet of entries
        // (message menu, forward, report, mention).
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("centred");
        for (const char *kind : {"choice", "action"}) {
            const QString name = QString::fromLatin1(kind);
            QTest::addRow("%s, wide", kind) << name << 1280 << true;
            QTest::addRow("%s, at the wide width", kind) << name << 900 << true;
            QTest::addRow("%s, narrow", kind) << name << 800 << false;
        }
    }

    void sheetsFollowTheWindowWidth()
    {
        QFETCH(QString, kind);
        QFETCH(int, width);
        QFETCH(bool, centred);
        QWidget window;
        window.resize(width, 800);
        window.show();
        // Set when the sheet completes: whether a row was chosen.
        std::optional<bool> picked;
        // The captures of a coroutine lambda live in the lambda object, not in the coroutine. That
        // is why both lambdas are named locals that outlive the task, instead of being called as
        // temporaries.
        auto choice = [&]() -> QCoro::Task<void> {
            const QList<SheetChoice> choices{{QStringLiteral("a"), QStringLiteral("一")}};
            const auto chosen = co_await showSheet(&window, {QStringLiteral("标题")}, choices);
            picked = chosen.has_value();
        };
        auto action = [&]() -> QCoro::Task<void> {
            const QList<ActionSheet::Entry> entries{
                {QStringLiteral("复制"), QStringLiteral("sheet-a")}};
            const auto chosen = co_await ActionSheet::choose(
                &window, QStringLiteral("message-menu"), QString(), entries);
            picked = chosen.has_value();
        };
        // A QCoro task starts running when it is called and returns at its first wait. The sheet
        // is therefore already built here, and its parts can be looked up without waiting.
        auto task = kind == u"choice" ? choice() : action();
        auto *panel =
            window.findChild<QWidget *>(kind == u"choice" ? QStringLiteral("bottom-sheet-panel")
                                                          : QStringLiteral("sheet-panel"));
        auto *close = window.findChild<QToolButton *>(QStringLiteral("sheet-close"));
        QVERIFY(panel && close);
        const QRect at = panel->geometry();
        QCOMPARE(close->isVisibleTo(&window), centred);
        if (centred) {
            // Inside the panel's top right corner, at its own size.
            QCOMPARE(close->size(), close->sizeHint());
            QVERIFY(QRect(QPoint(), at.size()).contains(close->geometry()));
            // The close control must end within the last 48 pixels of the panel: in a panel 400
            // wide, its right edge has to lie beyond 352.
            QVERIFY(close->geometry().right() > at.width() - 48);
            // The rows lie below the close control, all of them inside the panel.
            auto *row = panel->findChild<QPushButton *>(QStringLiteral("sheet-a"));
            QVERIFY(row);
            // The row may sit in nested containers, where its geometry() would be relative to its
            // own parent. Mapping it to the panel makes it comparable with the close control.
            const QRect rowAt(row->mapTo(panel, QPoint()), row->size());
            QVERIFY(rowAt.top() > close->geometry().bottom());
            QVERIFY(QRect(QPoint(), at.size()).contains(rowAt));
        }
        if (centred) {
            // Away from every edge, in the middle.
            QVERIFY(at.bottom() < 799 && at.top() > 0 && at.left() > 0);
            // The tolerance absorbs whole-pixel rounding: a panel 200 high at y 300 spans 300 to
            // 499, and its centre comes out as 399 rather than 400.
            QVERIFY(qAbs(at.center().y() - 400) <= 1);
            QCOMPARE(close->accessibleName(), QStringLiteral("关闭"));
            close->click();
            QTRY_VERIFY(picked.has_value());
            // Closing completes the sheet with an empty result, so picked holds a value and that
            // value is false. An unset picked would mean that the sheet is still waiting.
            QCOMPARE(*picked, false);
        } else {
            // QRect::bottom() is the last row inside the rectangle, so touching the lower edge of
            // a window 800 high means 799.
            QCOMPARE(at.bottom(), 799);
            QTest::keyClick(panel->findChild<QPushButton *>(QStringLiteral("sheet-a")),
                            Qt::Key_Space);
            QTRY_VERIFY(picked.has_value());
            QCOMPARE(*picked, true);
        }
    }

    void plusMenuHangsUnderItsButton_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1280;
        QTest::newRow("at the wide width") << 900;
        QTest::newRow("narrow") << 800;
    }

    // A popover under the "+" button at every width: never at the bottom edge, no close
    // control of the sheets.
    void plusMenuHangsUnderItsButton()
    {
        QFETCH(int, width);
        QWidget window;
        window.resize(width, 800);
        auto *plus = new QToolButton(&window);
        plus->setGeometry(300, 4, 40, 40);
        window.show();
        PlusMenu *menu = PlusMenu::open(plus);
        // Becomes null when the menu is deleted. The last check uses it to show that Escape ends
        // the menu itself and does not merely hide it.
        QPointer<PlusMenu> alive(menu);
        const QRect at = menu->panel()->geometry();
        // The button starts at y 4 and is 40 high, so the first row under it is 44, and the menu
        // keeps its gap from there.
        QCOMPARE(at.top(), 44 + PlusMenu::kGap);
        // The right edges line up: the button covers x 300 to 339, as QRect::right() is the last
        // column inside.
        QCOMPARE(at.right(), 339);
        QVERIFY(at.bottom() < 400);
        QVERIFY(!window.findChild<QToolButton *>(QStringLiteral("sheet-close")));
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!alive);
    }

    // Reads and works the bar through its accessible interfaces alone, as a screen reader does.
    // The first destination must be selected without any call, and a press on the second must move
    // both the index and the selected states.
    void navigationBarReadsAsTabs()
    {
        NavigationBar bar;
        NavigationButton *chats =
            bar.addDestination(QStringLiteral("chats"), QStringLiteral("聊天"), QIcon(), QIcon());
        NavigationButton *me =
            bar.addDestination(QStringLiteral("me"), QStringLiteral("我"), QIcon(), QIcon());
        bar.resize(400, 72);
        bar.show();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&bar);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::PageTabList);
        QAccessibleInterface *first = QAccessible::queryAccessibleInterface(chats);
        QAccessibleInterface *second = QAccessible::queryAccessibleInterface(me);
        QVERIFY(first && second);
        QCOMPARE(first->role(), QAccessible::PageTab);
        QCOMPARE(first->text(QAccessible::Name), QStringLiteral("聊天"));
        QVERIFY(first->state().selected);
        QVERIFY(!second->state().selected);
        // A checkable tab would be announced as a switch with an on and off state besides being
        // selected.
        QVERIFY(!first->state().checkable);
        second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(bar.currentIndex(), 1);
        QVERIFY(second->state().selected);
        QVERIFY(!first->state().selected);
    }
};

// The test class is declared in this source file, so the moc output has to be included at the end,
// after the class is complete.
QTEST_MAIN(KitControlsTest)
#include "test_kit_controls.moc"
