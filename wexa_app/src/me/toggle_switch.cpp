/*
 * Draws an on/off switch as a rounded track with a white knob, from the state kept in _on. setOn()
 * changes that state and asks for a repaint.
 */
#include "toggle_switch.h"

#include "ui/theme.h"

#include <QAccessible>
#include <QPainter>

namespace wexa
{

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

void ToggleSwitch::setOn(bool on)
{
    // An unchanged value causes neither a repaint nor a new accessible description.
    if (_on == on)
        return;
    _on = on;
    setAccessibleDescription(on ? QStringLiteral("开") : QStringLiteral("关"));
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = _on ? theme::kBrandGreen : QColor(0xD5, 0xD5, 0xD5);
    if (!isEnabled())
        fill.setAlpha(110);
    painter.setPen(hasFocus() ? QPen(theme::kBrandGreenPressed, 1.5) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = track.height() - 4;
    // The knob keeps 2 pixels from the track's edge. At 44 by 24 the track spans 1 to 43 and the
    // knob is 18 wide, so x is 23 when on and 3 when off.
    const qreal x = _on ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

} // namespace wexa
