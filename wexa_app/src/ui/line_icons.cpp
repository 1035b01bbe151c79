/*
 * Makes icons that are redrawn from strokes at each requested size instead of being scaled from a
 * bitmap. Each public function wraps a drawing function in a LineIconEngine, and QIcon later calls
 * the engine's paint() or pixmap() with a size and mode. The engine sets up the 24-unit grid and
 * the pen, so the drawing functions contain nothing but shapes.
 */
#include "line_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace wexa::line_icons
{

namespace
{
using Draw = std::function<void(QPainter &)>;

// Paints on a 24-unit grid at whatever size is asked, so the lines stay sharp.
class LineIconEngine : public QIconEngine
{
public:
    LineIconEngine(QColor color, Draw draw) : _color(color), _draw(std::move(draw)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // In a 48 × 48 rectangle the scale is 2, so the 1.8-unit pen becomes 3.6 wide. A rectangle
        // that is not square stretches the drawing.
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        QColor color = _color;
        // Disabled is the one mode with a look of its own; the others use the plain colour.
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.35f);
        painter->setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        _draw(*painter);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap starts with undefined content, so it must be cleared before the strokes go
        // on.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // QIcon asks for a clone when a shared icon has to be detached. The drawing function is copied
    // with whatever it captured.
    QIconEngine *clone() const override { return new LineIconEngine(_color, _draw); }

private:
    QColor _color;
    Draw _draw;
};

QIcon make(const QColor &color, Draw draw)
{
    // The icon owns the engine and deletes it.
    return QIcon(new LineIconEngine(color, std::move(draw)));
}

void person(QPainter &p, qreal cx)
{
    p.drawEllipse(QPointF(cx, 8), 4, 4);
    QPainterPath body;
    body.moveTo(cx - 7.5, 21);
    body.cubicTo(cx - 7.5, 13, cx + 7.5, 13, cx + 7.5, 21);
    p.drawPath(body);
}

// A plus six units wide and high, centred on the given point.
void plusAt(QPainter &p, qreal x, qreal y)
{
    p.drawLine(QPointF(x - 3, y), QPointF(x + 3, y));
    p.drawLine(QPointF(x, y - 3), QPointF(x, y + 3));
}

void finder(QPainter &p, qreal x, qreal y)
{
    p.drawRect(QRectF(x, y, 6, 6));
    // The engine sets no brush, so the fill borrows the pen's colour and fades with it when the
    // icon is disabled.
    p.fillRect(QRectF(x + 2, y + 2, 2, 2), p.pen().color());
}
} // namespace

// draw is kept and run again at later repaints, so it must not capture references to anything that
// dies before the icon.
QIcon custom(const QColor &color, std::function<void(QPainter &)> draw)
{
    return make(color, std::move(draw));
}

QIcon addPerson(const QColor &color)
{
    return make(color, [](QPainter &p) {
        person(p, 9.5);
        plusAt(p, 19.5, 9);
    });
}

QIcon addGroup(const QColor &color)
{
    return make(color, [](QPainter &p) {
        p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
        p.drawEllipse(QPointF(14.5, 9), 3, 3);
        QPainterPath a;
        a.moveTo(2, 20);
        a.cubicTo(2, 13, 14, 13, 14, 20);
        p.drawPath(a);
        plusAt(p, 19.5, 17);
    });
}

QIcon search(const QColor &color)
{
    return make(color, [](QPainter &p) {
        p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        p.drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
    });
}

QIcon qrCode(const QColor &color)
{
    return make(color, [](QPainter &p) {
        finder(p, 3, 3);
        finder(p, 15, 3);
        finder(p, 3, 15);
        p.drawLine(QPointF(15, 15), QPointF(15, 21));
        p.drawLine(QPointF(18, 15), QPointF(21, 15));
        p.drawLine(QPointF(18, 18), QPointF(21, 21));
    });
}

QIcon scan(const QColor &color)
{
    return make(color, [](QPainter &p) {
        // Each entry is a corner and the directions of its two arms. For (21, 3, -1, 1) one arm
        // runs left to x 16 and the other down to y 8.
        for (const auto &[x, y, dx, dy] :
             {std::array<qreal, 4>{3, 3, 1, 1}, {21, 3, -1, 1}, {3, 21, 1, -1}, {21, 21, -1, -1}}) {
            p.drawLine(QPointF(x, y), QPointF(x + 5 * dx, y));
            p.drawLine(QPointF(x, y), QPointF(x, y + 5 * dy));
        }
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
    });
}

} // namespace wexa::line_icons
