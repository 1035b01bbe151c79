/*
 * Draws the call glyphs as vector shapes at the size asked for, so they need no image files.
 * icon() wraps an Engine holding a glyph and a colour; its paint() and pixmap() both end in the
 * free paint() function, which maps the grid onto the target rectangle. Icon mode and state are
 * ignored, so a disabled icon looks like an enabled one.
 */
#include "call_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace wexa::call_icons
{

namespace
{
QPainterPath handset()
{
    QPainterPath path;
    path.moveTo(6, 3.5);
    path.lineTo(9.5, 3.5);
    path.lineTo(11, 8);
    path.lineTo(8.5, 10);
    path.cubicTo(9.5, 12.5, 11.5, 14.5, 14, 15.5);
    path.lineTo(16, 13);
    path.lineTo(20.5, 14.5);
    path.lineTo(20.5, 18);
    path.cubicTo(20.5, 19.5, 19, 20.5, 17.5, 20.5);
    path.cubicTo(10, 20, 4, 14, 3.5, 6.5);
    path.cubicTo(3.5, 5, 4.5, 3.5, 6, 3.5);
    return path;
}

void paint(QPainter &p, Glyph glyph, const QRectF &rect, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    // The pen width scales along with the shapes: in a 48-pixel square the 1.8 units become 3.6
    // pixels.
    p.scale(rect.width() / 24.0, rect.height() / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::phone:
        p.setBrush(color);
        p.drawPath(handset());
        break;
    case Glyph::hangup:
        // The handset turned to lie flat: the receiver put down.
        p.translate(12, 12);
        // The translations before and after the turn make the grid's centre (12, 12) its pivot
        // instead of the corner.
        p.rotate(135);
        p.translate(-12, -12);
        p.setBrush(color);
        p.drawPath(handset());
        break;
    case Glyph::microphone:
    case Glyph::microphoneOff:
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        // Angles count in sixteenths of a degree: the arc runs from the left through the bottom to
        // the right. Its lowest point is 6.5 + 11 = 17.5, where the stem below begins.
        p.drawArc(QRectF(5.5, 6.5, 13, 11), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 17.5), QPointF(12, 21));
        if (glyph == Glyph::microphoneOff)
            p.drawLine(QPointF(4, 3.5), QPointF(20, 20.5));
        break;
    case Glyph::camera:
    case Glyph::cameraOff: {
        p.drawRoundedRect(QRectF(2.5, 6.5, 13, 11), 2, 2);
        QPainterPath lens;
        lens.moveTo(15.5, 10.5);
        lens.lineTo(21.5, 7);
        lens.lineTo(21.5, 17);
        lens.lineTo(15.5, 13.5);
        p.drawPath(lens);
        if (glyph == Glyph::cameraOff)
            p.drawLine(QPointF(3, 3.5), QPointF(21, 20.5));
        break;
    }
    }
    p.restore();
}

class Engine : public QIconEngine
{
public:
    Engine(Glyph glyph, QColor color) : _glyph(glyph), _color(color) {}
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        // The qualified name is needed because the member paint() hides the free function.
        call_icons::paint(*painter, _glyph, rect, _color);
    }
    QIconEngine *clone() const override { return new Engine(_glyph, _color); }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new pixmap has undefined content, so it is cleared before the glyph is drawn.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

private:
    Glyph _glyph;
    QColor _color;
};
} // namespace

QIcon icon(Glyph glyph, const QColor &color)
{
    // QIcon takes ownership of the engine.
    return QIcon(new Engine(glyph, color));
}

} // namespace wexa::call_icons
