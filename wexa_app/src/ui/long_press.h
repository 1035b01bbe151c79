#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

class QWidget;

namespace wexa
{

// Press and hold: a left press that stays put for kHoldMs on the watched widget reaches it as
// a mouse context-menu event, so a hold opens whatever a right-click opens. Owned by the
// widget. fired() says, until the next press, that the hold has opened the menu, so the
// release that follows is no click.
class LongPress : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHoldMs = 500;

    explicit LongPress(QWidget *target);
    bool fired() const { return _fired; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _fire();

    QWidget *_target;
    QTimer _timer;
    QPoint _pos;
    QPoint _globalPos;
    bool _fired = false;
};

} // namespace wexa
