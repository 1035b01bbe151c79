/*
 * Paints small line icons at run time instead of loading image files. kitIcon chooses a drawing
 * function for the kind, and make runs it once for each pixel size and collects the pixmaps in one
 * QIcon. The drawings share one coordinate grid and take their colour from the pen that make sets.
 * Nothing is cached here, so each call paints the icon again.
 */
#include "kit_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace wexa
{

namespace
{
// Draws on a 24-unit grid with a round 1.8-unit pen, at a few pixel sizes.
QIcon make(const QColor &color, const std::function<void(QPainter &)> &draw)
{
    // draw is called five times, each time with a new painter. A drawing may therefore move the
    // origin or change the brush without affecting the next size.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaling the painter also scales the pen: at 48 pixels the factor is 2, so the centre
        // (12, 12) lands on pixel (24, 24) and the line is 3.6 pixels wide.
        p.scale(size / 24.0, size / 24.0);
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        draw(p);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Draws an upward arrow around the origin after moving the origin to the centre of the grid.
// Positive angles turn clockwise: at 90 the tip (0, -7) becomes (7, 0), which is (19, 12) on the
// grid, so the arrow points right. The painter stays moved and turned, so anything drawn
// afterwards would be too.
void arrow(QPainter &p, qreal angle)
{
    p.translate(12, 12);
    p.rotate(angle);
    p.drawLine(QPointF(0, 7), QPointF(0, -7));
    p.drawPolyline(QPolygonF({QPointF(-6, -1), QPointF(0, -7), QPointF(6, -1)}));
}
} // namespace

QIcon kitIcon(KitIcon kind, const QColor &color)
{
    switch (kind) {
    case KitIcon::Info:
        return make(color, [](QPainter &p) {
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawLine(QPointF(12, 11), QPointF(12, 17));
            // The round pen cap turns this single point into a visible dot.
            p.drawPoint(QPointF(12, 7.5));
        });
    case KitIcon::Document:
        return make(color, [](QPainter &p) {
            // One stroke draws both parts: the outline returns to (14, 3), then the line goes on
            // through (14, 7) to (18, 7) for the folded corner.
            p.drawPolyline(
                QPolygonF({QPointF(14, 3), QPointF(6, 3), QPointF(6, 21), QPointF(18, 21),
                           QPointF(18, 7), QPointF(14, 3), QPointF(14, 7), QPointF(18, 7)}));
            p.drawLine(QPointF(9, 12), QPointF(15, 12));
            p.drawLine(QPointF(9, 16), QPointF(15, 16));
        });
    case KitIcon::Pen:
        return make(color, [](QPainter &p) {
            p.drawPolygon(QPolygonF(
                {QPointF(4, 20), QPointF(5, 15), QPointF(16, 4), QPointF(20, 8), QPointF(9, 19)}));
            p.drawLine(QPointF(13, 7), QPointF(17, 11));
        });
    case KitIcon::Play:
        return make(color, [](QPainter &p) {
            // make sets no brush, so shapes are hollow by default; filled ones take the pen's
            // colour to match the requested one.
            p.setBrush(p.pen().color());
            p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
        });
    case KitIcon::Pause:
        return make(color, [](QPainter &p) {
            p.setBrush(p.pen().color());
            p.drawRect(QRectF(7, 5, 3, 14));
            p.drawRect(QRectF(14, 5, 3, 14));
        });
    case KitIcon::OpenExternal:
        return make(color, [](QPainter &p) {
            p.drawPolyline(QPolygonF(
                {QPointF(11, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 13)}));
            p.drawLine(QPointF(11, 13), QPointF(20, 4));
            p.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)}));
        });
    case KitIcon::Timeline:
        return make(color, [](QPainter &p) {
            p.drawLine(QPointF(7, 4), QPointF(7, 20));
            for (qreal y : {6.0, 12.0, 18.0}) {
                p.drawEllipse(QPointF(7, y), 1.6, 1.6);
                p.drawLine(QPointF(11, y), QPointF(20, y));
            }
        });
    case KitIcon::ArrowUp:
        return make(color, [](QPainter &p) { arrow(p, 0); });
    case KitIcon::ArrowRight:
        return make(color, [](QPainter &p) { arrow(p, 90); });
    case KitIcon::ArrowDown:
        return make(color, [](QPainter &p) { arrow(p, 180); });
    case KitIcon::ArrowLeft:
        return make(color, [](QPainter &p) { arrow(p, 270); });
    case KitIcon::Trophy:
        return make(color, [](QPainter &p) {
            QPainterPath cup;
            cup.moveTo(7, 4);
            cup.lineTo(17, 4);
            cup.lineTo(17, 9);
            cup.cubicTo(17, 13, 14, 15, 12, 15);
            cup.cubicTo(10, 15, 7, 13, 7, 9);
            cup.closeSubpath();
            p.drawPath(cup);
            // Arc angles are in sixteenths of a degree and run counter-clockwise from three
            // o'clock. Starting at 90 and spanning 180 gives the left half for this handle; the
            // other starts at 270 and gives the right half.
            p.drawArc(QRectF(3, 5, 5, 6), 90 * 16, 180 * 16);
            p.drawArc(QRectF(16, 5, 5, 6), 270 * 16, 180 * 16);
            p.drawLine(QPointF(12, 15), QPointF(12, 19));
            p.drawLine(QPointF(8, 20), QPointF(16, 20));
        });
    case KitIcon::Male:
        return make(color, [](QPainter &p) {
            p.drawEllipse(QPointF(10, 14), 5.5, 5.5);
            p.drawLine(QPointF(14, 10), QPointF(20, 4));
            p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(20, 4), QPointF(20, 9)}));
        });
    case KitIcon::Female:
        return make(color, [](QPainter &p) {
            p.drawEllipse(QPointF(12, 9), 5.5, 5.5);
            p.drawLine(QPointF(12, 14.5), QPointF(12, 21));
            p.drawLine(QPointF(9, 18), QPointF(15, 18));
        });
    case KitIcon::Wave:
        return make(color, [](QPainter &p) {
            // Bar heights in grid units, each centred on y = 12: the bar of 16 runs from 4 to 20.
            // The eight bars stand at x = 3.5 to 3.5 + 7 * 2.4 = 20.3, so more bars would need a
            // smaller step.
            const qreal heights[] = {4, 8, 14, 9, 16, 7, 11, 5};
            for (int i = 0; i < 8; ++i) {
                const qreal x = 3.5 + i * 2.4;
                p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
            }
        });
    case KitIcon::Check:
        return make(color, [](QPainter &p) {
            p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17), QPointF(19, 7)}));
        });
    case KitIcon::NewGame:
        return make(color, [](QPainter &p) {
            // Starts at 60 degrees and sweeps 300 counter-clockwise, which leaves a gap at the
            // upper right; the corner of the arrow head sits in that gap.
            p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 300 * 16);
            p.drawPolyline(QPolygonF({QPointF(15.5, 3.5), QPointF(15.5, 7.5), QPointF(19.5, 7.5)}));
        });
    }
    // Each enumerator returns above, so only a value outside the enum gets this null icon. A new
    // enumerator needs its own case.
    return {};
}

} // namespace wexa
