/*
 * Tracks whether the keyboard or a pointer was used last and shows a focus ring accordingly. One
 * application-wide event filter sees key, pointer and focus events and turns them into _show and
 * _hide calls. The ring is either a frame laid over the target or, for controls with the
 * "noFocusRing" property, a repaint in which the control can ask shows() and draw its own. The
 * filter only observes and passes events on.
 */
#include "focus_ring.h"

#include "theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>

namespace wexa
{

namespace
{

// QFocusFrame follows its widget (moves, resizes, stacking, parent changes) and screen readers
// skip it; only its painting is ours.
class RingFrame : public QFocusFrame
{
public:
    using QFocusFrame::QFocusFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintFocusRing(painter, rect(), 7);
    }
};

// Set by install and cleared when the object is destroyed, so ringedWidget returns null before and
// after its lifetime.
FocusRing *gRing = nullptr;

void repaint(QWidget *widget)
{
    // A scroll area paints its content on its viewport, which updating the area itself would not
    // redraw.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
        area->viewport()->update();
    widget->update();
}

bool keyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

// Keys that move or use the focus; typing text into a field does not ask for the ring.
bool navigationKey(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F6:
        return true;
    default:
        return false;
    }
}

// Windows, parentless widgets and widgets that Tab cannot reach get no ring.
bool ringable(const QWidget *widget)
{
    return widget && !widget->isWindow() && widget->parentWidget() &&
           (widget->focusPolicy() & Qt::TabFocus);
}

bool drawsOwnRing(const QWidget *widget)
{
    return widget->property("noFocusRing").toBool();
}

} // namespace

void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color.isValid() ? color : theme::kFocusRing, theme::kFocusRingWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half its width would fall outside rect. Moving the path in
    // by that half, 1 for a width of 2, keeps the whole stroke inside.
    const qreal inset = theme::kFocusRingWidth / 2.0;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

FocusRing::FocusRing(QObject *parent) : QObject(parent) {}

void FocusRing::install()
{
    // Needs an existing application object; a call before that does nothing, and a repeated call
    // would otherwise add a second filter.
    if (gRing || !qApp)
        return;
    gRing = new FocusRing(qApp);
    qApp->installEventFilter(gRing);
    QObject::connect(gRing, &QObject::destroyed, [] { gRing = nullptr; });
}

QWidget *FocusRing::ringedWidget()
{
    return gRing ? gRing->_target.data() : nullptr;
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // Acts only on the switch from pointer to keyboard. Once in keyboard mode, the FocusIn
        // events move the ring.
        if (navigationKey(static_cast<QKeyEvent *>(event)) && !_keyboard) {
            _keyboard = true;
            _show(QApplication::focusWidget());
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        _keyboard = false;
        _hide();
        break;
    case QEvent::FocusIn:
        // Focus events for objects that are not widgets, or for a widget that no longer holds the
        // focus, are ignored.
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && widget == QApplication::focusWidget()) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Other reasons, such as a window being activated or focus set by code, leave the mode
            // as it was: the ring returns after a window switch if the keyboard was in use.
            if (keyboardReason(reason))
                _keyboard = true;
            else if (reason == Qt::MouseFocusReason)
                _keyboard = false;
            if (_keyboard)
                _show(widget);
            else
                _hide();
        }
        break;
    case QEvent::FocusOut:
        if (watched == _target)
            _hide();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FocusRing::_show(QWidget *target)
{
    if (!ringable(target)) {
        _hide();
        return;
    }
    if (target == _target)
        return;
    // Clears the previous target first, so a control that drew its own ring is repainted without
    // it.
    _hide();
    _target = target;
    if (drawsOwnRing(target)) {
        repaint(target);
        return;
    }
    // The frame is made on first use and then reused. Should it be deleted along with a widget,
    // the QPointer becomes null and a new one is made here.
    if (!_frame)
        _frame = new RingFrame(target);
    static_cast<QFocusFrame *>(_frame.data())->setWidget(target);
    _frame->show();
}

void FocusRing::_hide()
{
    // _target is cleared before the repaint is requested, so shows() already answers false when
    // the old control paints.
    QPointer<QWidget> old = _target;
    _target = nullptr;
    if (old && drawsOwnRing(old))
        repaint(old);
    if (_frame) {
        static_cast<QFocusFrame *>(_frame.data())->setWidget(nullptr);
        _frame->hide();
    }
}

} // namespace wexa
