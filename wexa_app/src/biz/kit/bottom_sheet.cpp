/*
 * Shows a panel in an overlay that covers the window, and ends a coroutine when that overlay is
 * destroyed. showBottomSheet() creates the overlay, which takes the panel into a frame placed by
 * SheetPlacement, and then waits on a promise. Closing the overlay or losing the window both lead
 * to the destroyed signal that finishes the promise.
 */
#include "bottom_sheet.h"

#include "ui/sheet_placement.h"

#include <QCoro/QCoroFuture>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace wexa
{

namespace
{
constexpr int kMaxWidth = 560;

class SheetOverlay : public QWidget
{
public:
    SheetOverlay(QWidget *window, QWidget *panel) : QWidget(window), _panel(panel)
    {
        setObjectName(QStringLiteral("bottom-sheet"));
        // Turns close() into destruction, the event showBottomSheet() waits for.
        setAttribute(Qt::WA_DeleteOnClose);
        setFocusPolicy(Qt::StrongFocus);
        auto *frame = new QWidget(this);
        frame->setObjectName(QStringLiteral("bottom-sheet-panel"));
        frame->setAttribute(Qt::WA_StyledBackground);
        frame->setStyleSheet(SheetPlacement::panelStyle(QStringLiteral("bottom-sheet-panel"), 14));
        auto *layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panel);
        _frame = frame;
        _placement = std::make_unique<SheetPlacement>(frame, [this] { close(); });
        // The overlay is in no layout, so it has to follow the window's size itself.
        window->installEventFilter(this);
        _place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            _place();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 90));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (!_frame->geometry().contains(event->position().toPoint()))
            close();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            close();
        else
            QWidget::keyPressEvent(event);
    }

private:
    void _place()
    {
        auto *window = parentWidget();
        // Comes first, since place() is given the overlay's new rect().
        setGeometry(window->rect());
        _placement->place(rect(), kMaxWidth);
        raise();
    }

    QWidget *_panel;
    QWidget *_frame;
    std::unique_ptr<SheetPlacement> _placement;
};
} // namespace

QCoro::Task<void> showBottomSheet(QWidget *context, QWidget *panel)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window) {
        // The panel was handed over, so without a window to show it in, it is deleted here and the
        // caller resumes at once.
        delete panel;
        co_return;
    }
    auto *overlay = new SheetOverlay(window, panel);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto finish = [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    };
    QObject::connect(overlay, &QObject::destroyed, finish);
    // The panel is known here just as a QWidget, so the optional signal is looked up by name at
    // run time.
    if (panel->metaObject()->indexOfSignal("closed()") >= 0)
        QObject::connect(panel, SIGNAL(closed()), overlay, SLOT(close()));
    overlay->show();
    panel->setFocus();
    co_await promise->future();
}

} // namespace wexa
