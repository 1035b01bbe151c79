/*
 * Builds icons from line drawings instead of image files. Each public function hands make a lambda
 * that draws on a 24 × 24 grid, and make wraps it in an icon engine. Qt calls the engine for the
 * size it needs; the engine sets up scale, pen and colour and then runs the lambda, so the
 * drawings hold coordinates only.
 */
#include "chat_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace wexa::chat_icons
{

namespace
{
using Draw = std::function<void(QPainter &)>;

// Draws on a 24 × 24 grid scaled to the requested size, so icons stay sharp at any DPI.
class LineIconEngine : public QIconEngine
{
public:
    LineIconEngine(QColor color, Draw draw) : _color(color), _draw(std::move(draw)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // The pen is scaled along with the shapes: at 48 pixels the 1.8 wide line becomes 3.6
        // pixels. A rectangle that isn't square stretches the drawing.
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        QColor color = _color;
        // Disabled is the one mode with its own look; the other modes and the on/off state are
        // drawn alike.
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.35f);
        QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        _draw(*painter);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap has undefined content, so it must be cleared before the lines are drawn.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new LineIconEngine(_color, _draw); }

private:
    QColor _color;
    Draw _draw;
};

QIcon make(const QColor &color, Draw draw)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new LineIconEngine(color, std::move(draw)));
}

// Draws a head and a shoulder curve centred on cx, with top as the head's upper edge. At scale 1
// the figure is 14 wide and 18 high: for cx 10 and top 3.5 the head ends at y 11.5 and the
// shoulders at 21.5.
void person(QPainter &p, qreal cx, qreal top, qreal scale)
{
    p.drawEllipse(QPointF(cx, top + 4 * scale), 4 * scale, 4 * scale);
    QPainterPath body;
    body.moveTo(cx - 7 * scale, top + 18 * scale);
    body.cubicTo(cx - 7 * scale, top + 11 * scale, cx + 7 * scale, top + 11 * scale, cx + 7 * scale,
                 top + 18 * scale);
    p.drawPath(body);
}
} // namespace

QIcon search(const QColor &color)
{
    return make(color, [](QPainter &p) {
        // The circle crosses the diagonal near 15.1, close enough for the round cap of the handle
        // to touch it.
        p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        p.drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
    });
}

QIcon plus(const QColor &color)
{
    return make(color, [](QPainter &p) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
    });
}

QIcon groupChat(const QColor &color)
{
    return make(color, [](QPainter &p) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
        p.drawPath(bubble);
        p.drawLine(QPointF(8, 17), QPointF(6.5, 21));
        p.drawLine(QPointF(6.5, 21), QPointF(12, 17));
        p.drawLine(QPointF(12, 8), QPointF(12, 13));
        p.drawLine(QPointF(9.5, 10.5), QPointF(14.5, 10.5));
    });
}

QIcon addFriend(const QColor &color)
{
    return make(color, [](QPainter &p) {
        person(p, 10, 3.5, 1.0);
        p.drawLine(QPointF(19, 8), QPointF(19, 14));
        p.drawLine(QPointF(16, 11), QPointF(22, 11));
    });
}

QIcon scan(const QColor &color)
{
    return make(color, [](QPainter &p) {
        // The frame runs from a to b on both axes, and l is the arm length of its four corners.
        const qreal a = 3, b = 21, l = 5;
        p.drawPolyline(QPolygonF({{a, a + l}, {a, a}, {a + l, a}}));
        p.drawPolyline(QPolygonF({{b - l, a}, {b, a}, {b, a + l}}));
        p.drawPolyline(QPolygonF({{a, b - l}, {a, b}, {a + l, b}}));
        p.drawPolyline(QPolygonF({{b - l, b}, {b, b}, {b, b - l}}));
        p.drawLine(QPointF(6.5, 12), QPointF(17.5, 12));
    });
}

QIcon payment(const QColor &color)
{
    return make(color, [](QPainter &p) {
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
        // A yuan sign.
        p.drawLine(QPointF(9, 8.5), QPointF(12, 12));
        p.drawLine(QPointF(15, 8.5), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(12, 16.5));
        p.drawLine(QPointF(9.5, 12.5), QPointF(14.5, 12.5));
        p.drawLine(QPointF(9.5, 14.5), QPointF(14.5, 14.5));
    });
}

QIcon chatBubble(const QColor &color)
{
    return make(color, [](QPainter &p) {
        QPainterPath bubble;
        bubble.addEllipse(QRectF(2.5, 3.5, 19, 14.5));
        p.drawPath(bubble);
        // Both ends of the tail lie on the ellipse, give or take the pen width: its lower edge is
        // near y 16.9 at x 7 and 17.9 at x 10.5.
        p.drawLine(QPointF(7, 16.5), QPointF(5, 21));
        p.drawLine(QPointF(5, 21), QPointF(10.5, 17.8));
    });
}

} // namespace wexa::chat_icons
