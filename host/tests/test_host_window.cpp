// The host window in-process on the offscreen platform, scaled by QT_SCALE_FACTOR=1.5.
#include "host_window.h"

#include <run_task.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

using wexa::host::HostWindow;
using wexa::testing::waitUntil;

namespace
{

// Notes, at the moment the window is shown, whether the app's first screen was built.
class ShowProbe : public QObject
{
public:
    ShowProbe(HostWindow *window) : _window(window) { window->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !shown) {
            shown = true;
            builtWhenShown = _window->view()->property("screenBuilt").toBool();
        }
        return false;
    }
    bool shown = false;
    bool builtWhenShown = false;

private:
    HostWindow *_window;
};

TEST(HostWindow, StaysHiddenUntilTheFirstScreenIsBuilt)
{
    HostWindow window;
    ShowProbe probe(&window);
    ASSERT_TRUE(window.create(WEXA_FIXTURE_APP, {}));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.view()->property("screenBuilt").toBool());

    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(probe.shown);
    EXPECT_TRUE(probe.builtWhenShown);
}

TEST(HostWindow, PlacesTheWindowInLogicalPixelsScaledByTheMonitor)
{
    HostWindow window;
    ASSERT_TRUE(window.create(WEXA_FIXTURE_APP, {}));
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Wexa"));
    // The outer window, frame included, is 1280 x 800 at (10, 10); the client area is what
    // the frame leaves.
    const QMargins frame = window.windowHandle()->frameMargins();
    ASSERT_FALSE(frame.isNull()); // the offscreen platform draws a frame too
    EXPECT_EQ(window.frameGeometry(), QRect(QPoint(10, 10), QSize(1280, 800)));
    EXPECT_EQ(window.pos(), QPoint(10, 10));
    EXPECT_EQ(window.size(), QSize(1280, 800).shrunkBy(frame));

    // 1.5 device pixels per logical one: a 1920 x 1200 window at (15, 15).
    const qreal scale = window.windowHandle()->devicePixelRatio();
    EXPECT_DOUBLE_EQ(scale, 1.5);
    EXPECT_EQ((QSizeF(window.frameGeometry().size()) * scale).toSize(), QSize(1920, 1200));
    EXPECT_EQ(window.grab().size(), (QSizeF(window.size()) * scale).toSize());
    EXPECT_EQ((QPointF(window.pos()) * scale).toPoint(), QPoint(15, 15));
}

TEST(HostWindow, ViewCoversTheClientAreaAndTakesTheFocusOnActivation)
{
    HostWindow window;
    ASSERT_TRUE(window.create(WEXA_FIXTURE_APP, {}));
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    QWidget *view = window.view();
    ASSERT_TRUE(waitUntil([&] { return view->geometry() == window.rect(); }));

    window.resize(900, 600);
    ASSERT_TRUE(waitUntil([&] { return view->geometry() == window.rect(); }));
    EXPECT_EQ(view->size(), QSize(900, 600));

    // Another window takes the keyboard away; coming back hands it to the view again.
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    view->clearFocus();
    QApplication::setActiveWindow(&other);
    other.setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &other; }));

    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view; }));
}

TEST(HostWindow, RealAppShowsItsSignInScreen)
{
    // The app opens its store under the data directory: keep it out of the user's.
    QTemporaryDir data;
    qputenv("WEXA_DATA_DIR", QFile::encodeName(data.path()));
    HostWindow window;
    ASSERT_TRUE(window.create(WEXA_APP_LIBRARY, {"unused"}));
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    QWidget *view = window.view();
    EXPECT_EQ(view->objectName(), QStringLiteral("wexa-app"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Wexa"));

    // Signed out: the sign-in screen on its light grey background.
    ASSERT_NE(view->findChild<QWidget *>(QStringLiteral("login-page")), nullptr);
    const QImage frame = view->grab().toImage();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixelColor(4, 4), QColor(0xED, 0xED, 0xED));
    qunsetenv("WEXA_DATA_DIR");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
