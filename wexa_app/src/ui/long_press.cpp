/*
 * Turns a held left button into a context-menu event on the watched widget. The event filter
 * starts a single-shot timer on a press and stops it when the hold is broken; if it runs out,
 * _fire() sends the event at the position of the press.
 */
#include "long_press.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace wexa
{

LongPress::LongPress(QWidget *target) : QObject(target), _target(target)
{
    _timer.setSingleShot(true);
    _timer.setInterval(kHoldMs);
    connect(&_timer, &QTimer::timeout, this, &LongPress::_fire);
    target->installEventFilter(this);
}

bool LongPress::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _target)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        _fired = false;
        // The second test rejects a left press made while another button is already down.
        if (mouse->button() == Qt::LeftButton && mouse->buttons() == Qt::LeftButton) {
            _pos = mouse->position().toPoint();
            _globalPos = mouse->globalPosition().toPoint();
            _timer.start();
        } else {
            _timer.stop();
        }
        break;
    }
    case QEvent::MouseMove:
        // A hold that moves is a drag (a selection, a scroll), not a long press.
        if (_timer.isActive() &&
            (static_cast<QMouseEvent *>(event)->position().toPoint() - _pos).manhattanLength() >
                QApplication::startDragDistance())
            _timer.stop();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Leave:
    case QEvent::Hide:
        _timer.stop();
        break;
    default:
        break;
    }
    // The widget still gets all of its events; the filter just watches.
    return false;
}

void LongPress::_fire()
{
    // Set before sending, because sendEvent() runs the menu handler before it returns.
    _fired = true;
    QContextMenuEvent menu(QContextMenuEvent::Mouse, _pos, _globalPos);
    QCoreApplication::sendEvent(_target, &menu);
}

} // namespace wexa
