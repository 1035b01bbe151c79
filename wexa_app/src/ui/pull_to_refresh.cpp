/*
 * Watches a scroll area and its viewport through an event filter and turns scrolling up or
 * dragging down at the top into a run of a coroutine action. Wheel, drag and F5 all end in
 * _trigger(), which starts refresh() detached; refresh() can also be awaited directly. The
 * _running flag keeps runs from overlapping, and a scope guard clears it however the action ends.
 * The filter only observes events, so the list still receives them.
 */
#include "pull_to_refresh.h"

#include "detached.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

namespace wexa
{

PullToRefresh::PullToRefresh(QAbstractScrollArea *area, Action action)
    : QObject(area), _area(area), _action(std::move(action)), _busy(new QProgressBar(area))
{
    setObjectName(QStringLiteral("pull-to-refresh"));
    _busy->setObjectName(QStringLiteral("pull-to-refresh-busy"));
    // Equal limits put QProgressBar into its indeterminate state, as the action reports no
    // progress.
    _busy->setRange(0, 0);
    _busy->setTextVisible(false);
    _busy->setFixedHeight(3);
    _busy->setAccessibleName(QStringLiteral("正在刷新"));
    _busy->hide();
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
}

PullToRefresh *PullToRefresh::attach(QAbstractScrollArea *area, Action action,
                                     QWidget *shortcutScope, bool bindF5)
{
    auto *pull = new PullToRefresh(area, std::move(action));
    if (bindF5) {
        QWidget *scope = shortcutScope ? shortcutScope : area->parentWidget();
        auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), scope ? scope : area);
        f5->setContext(Qt::WidgetWithChildrenShortcut);
        connect(f5, &QShortcut::activated, pull, &PullToRefresh::_trigger);
    }
    return pull;
}

bool PullToRefresh::_atTop() const
{
    const QScrollBar *bar = _area->verticalScrollBar();
    return bar->value() <= bar->minimum();
}

void PullToRefresh::_trigger()
{
    runDetached(refresh(), QStringLiteral("refresh failed: "));
}

QCoro::Task<void> PullToRefresh::refresh()
{
    // A call during a run completes at once; it does not wait for that run to end.
    if (_running || !_action)
        co_return;
    // The area owns this object and may be destroyed while the action is suspended, so the guard
    // checks a QPointer before it touches any member.
    QPointer<PullToRefresh> self = this;
    _running = true;
    _busy->setGeometry(0, 0, _area->width(), _busy->height());
    _busy->show();
    _busy->raise();
    Q_EMIT refreshingChanged(true);
    auto done = qScopeGuard([self] {
        if (!self)
            return;
        self->_running = false;
        self->_busy->hide();
        Q_EMIT self->refreshingChanged(false);
    });
    // A failing refresh leaves the list as it was; the action reports what it wants to.
    co_await _action();
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    if (!_area)
        return false;
    // The bar is a child of the area and lies in no layout, so its width has to follow by hand.
    if (watched == _area && event->type() == QEvent::Resize && _busy->isVisible())
        _busy->setGeometry(0, 0, _area->width(), _busy->height());
    if (watched != _area->viewport())
        return false;
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int dy = wheel->angleDelta().y();
        if (dy > 0 && _atTop()) {
            // Wheel steps add up: at 120 a notch the first gives 120 and the second 240, which
            // triggers. Any other wheel event starts the count anew.
            _wheelPull += dy;
            if (_wheelPull >= kWheelThreshold) {
                _wheelPull = 0;
                _trigger();
            }
        } else {
            _wheelPull = 0;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        _dragging = mouse->button() == Qt::LeftButton && _atTop();
        _dragStart = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (_dragging && mouse->position().toPoint().y() - _dragStart.y() >= kDragThreshold) {
            // Cleared first, so that one press starts at most one refresh.
            _dragging = false;
            _trigger();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        _dragging = false;
        break;
    default:
        break;
    }
    return false;
}

} // namespace wexa
