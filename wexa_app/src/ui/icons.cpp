/*
 * Draws a small set of line icons in code, with no picture files. appIcon() makes a transparent
 * pixmap for each of two pixel densities, scales its painter to a 24-unit grid and lets paint()
 * stroke the chosen shape. paint() sets no pen or brush, so colour and line width are decided in
 * appIcon().
 */
#include "icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace wexa
{

namespace
{
// A head circle over an open shoulder curve, centred on cx. With top 2.5 and scale 1 the head
// spans y 3 to 11 and the shoulders end at y 21.5, inside the grid.
void person(QPainter &p, qreal cx, qreal top, qreal scale)
{
    p.drawEllipse(QPointF(cx, top + 4.5 * scale), 4.0 * scale, 4.0 * scale);
    QPainterPath body;
    body.moveTo(cx - 7.5 * scale, top + 19 * scale);
    body.cubicTo(cx - 7.5 * scale, top + 11 * scale, cx + 7.5 * scale, top + 11 * scale,
                 cx + 7.5 * scale, top + 19 * scale);
    p.drawPath(body);
}

void paint(QPainter &p, AppIcon kind)
{
    switch (kind) {
    case AppIcon::Chat: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(2.5, 3.5, 19, 14), 5, 5);
        p.drawPath(bubble);
        QPainterPath tail;
        tail.moveTo(7, 17.5);
        tail.lineTo(5.5, 21.5);
        tail.lineTo(11, 17.5);
        p.drawPath(tail);
        // The round-capped pen turns a point into a dot as wide as the stroke.
        p.drawPoint(QPointF(8, 10.5));
        p.drawPoint(QPointF(12, 10.5));
        p.drawPoint(QPointF(16, 10.5));
        break;
    }
    case AppIcon::Contacts:
        person(p, 10, 2.5, 1.0);
        p.drawLine(QPointF(16.5, 4.5), QPointF(21.5, 4.5));
        p.drawLine(QPointF(17.5, 9), QPointF(21.5, 9));
        p.drawLine(QPointF(19, 13.5), QPointF(21.5, 13.5));
        break;
    case AppIcon::Discover: {
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        QPainterPath needle;
        needle.moveTo(15.5, 8.5);
        needle.lineTo(13.3, 13.3);
        needle.lineTo(8.5, 15.5);
        needle.lineTo(10.7, 10.7);
        needle.closeSubpath();
        p.drawPath(needle);
        break;
    }
    case AppIcon::Me:
        person(p, 12, 2.5, 1.0);
        break;
    case AppIcon::Back:
        p.drawLine(QPointF(15, 4.5), QPointF(7.5, 12));
        p.drawLine(QPointF(7.5, 12), QPointF(15, 19.5));
        break;
    case AppIcon::Refresh: {
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this
        // starts at 60° and sweeps 285°, which leaves a 75° gap.
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 285 * 16);
        QPainterPath head;
        head.moveTo(17.5, 3.5);
        head.lineTo(16.4, 8.9);
        head.lineTo(11.2, 7.3);
        p.drawPath(head);
        break;
    }
    case AppIcon::SignOut:
        p.drawLine(QPointF(9, 4), QPointF(4, 4));
        p.drawLine(QPointF(4, 4), QPointF(4, 20));
        p.drawLine(QPointF(4, 20), QPointF(9, 20));
        p.drawLine(QPointF(10, 12), QPointF(20, 12));
        p.drawLine(QPointF(16, 8), QPointF(20, 12));
        p.drawLine(QPointF(16, 16), QPointF(20, 12));
        break;
    }
}
} // namespace

QIcon appIcon(AppIcon kind, const QColor &color, int size)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        // Size 24 gives pixmaps of 24 and 48 pixels. With the device pixel ratio set before
        // painting, the painter works in logical units on both, so one scale fits.
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn on a 24-unit grid.
        p.scale(size / 24.0, size / 24.0);
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        paint(p, kind);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace wexa
