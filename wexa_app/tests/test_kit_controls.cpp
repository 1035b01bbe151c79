// The kit's controls as a keyboard and screen-reader user meets them: the focus ring shows
// only while the keyboard moves the focus, and the navigation bar reads as a tab list.

#include "ui/focus_ring.h"
#include "ui/navigation_bar.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace wexa;

namespace
{
enum class Step { TabForward, TabBack, ClickFirst, ClickSecond, ArrowKey, TypeText, FocusByCode };

// A row of a line edit and two buttons in an active window.
struct Row {
    QWidget window;
    QLineEdit *edit = new QLineEdit();
    QPushButton *first = new QPushButton(QStringLiteral("一"));
    QPushButton *second = new QPushButton(QStringLiteral("二"));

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
            second->setFocus(Qt::OtherFocusReason);
            break;
        }
    }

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

class KitControlsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { theme::install(); }

    void focusRingFollowsTheKeyboardOnly_data()
    {
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("ringed");
        auto steps = [](std::initializer_list<Step> list) {
            QList<int> out;
            for (Step step : list)
                out.append(int(step));
            return out;
        };
        QTest::newRow("tab") << steps({Step::ClickFirst, Step::TabForward}) << "second"
                             << "second";
        QTest::newRow("back tab") << steps({Step::ClickSecond, Step::TabBack}) << "first"
                                  << "first";
        QTest::newRow("click") << steps({Step::ClickSecond}) << "second"
                               << "";
        QTest::newRow("click after tab")
            << steps({Step::ClickFirst, Step::TabForward, Step::ClickFirst}) << "first"
            << "";
        // The button hands the focus on (wrapping round to the field): the ring goes along.
        QTest::newRow("arrow after click") << steps({Step::ClickSecond, Step::ArrowKey}) << "edit"
                                           << "edit";
        QTest::newRow("typing after click")
            << steps({Step::ClickFirst, Step::TabBack, Step::ClickFirst, Step::TabBack,
                      Step::TypeText})
            << "edit"
            << "edit";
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
        QVERIFY(QTest::qWaitForWindowActive(&row.window));
        for (int step : steps)
            row.run(Step(step));
        QCOMPARE(QApplication::focusWidget(), row.named(focused));
        QCOMPARE(FocusRing::ringedWidget(), row.named(ringed));
    }

    void focusRingGoesWithItsControl()
    {
        Row row;
        QVERIFY(QTest::qWaitForWindowActive(&row.window));
        row.run(Step::ClickFirst);
        row.run(Step::TabForward);
        QCOMPARE(FocusRing::ringedWidget(), row.second);
        delete row.second;
        row.second = nullptr;
        QCOMPARE(FocusRing::ringedWidget(), nullptr);
        row.run(Step::TabForward);
        QVERIFY(FocusRing::ringedWidget() != nullptr);
        QCOMPARE(FocusRing::ringedWidget(), QApplication::focusWidget());
    }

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
        QVERIFY(!first->state().checkable);
        second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(bar.currentIndex(), 1);
        QVERIFY(second->state().selected);
        QVERIFY(!first->state().selected);
    }
};

QTEST_MAIN(KitControlsTest)
#include "test_kit_controls.moc"
