/*
 * Turns a glyph value into vector strokes, either at once through paint() or on demand through an
 * icon engine that calls the same paint() for the size Qt asks for. paint() maps the target
 * rectangle to the grid and sets the line pen and an empty brush, draw() picks the shape, and
 * drawPage() supplies the sheet shared by the file-type glyphs. Shapes that need a fill or another
 * pen change the painter between save() and restore(), so the caller's painter state comes back as
 * it was.
 */
#include "conversation_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace wexa::conversation_icons
{

namespace
{
// Strokes the sheet with the pen set by paint(). An empty tag stops after the outline, which
// leaves room for the caller to add its own lines.
void drawPage(QPainter &p, const QColor &color, const QString &tag)
{
    QPainterPath page;
    page.moveTo(5, 2.5);
    page.lineTo(14.5, 2.5);
    page.lineTo(19.5, 7.5);
    page.lineTo(19.5, 21.5);
    page.lineTo(5, 21.5);
    page.closeSubpath();
    p.drawPath(page);
    // These two strokes are the inner edges of the folded corner; the slanted edge is already part
    // of the outline.
    p.drawLine(QPointF(14.5, 2.5), QPointF(14.5, 7.5));
    p.drawLine(QPointF(14.5, 7.5), QPointF(19.5, 7.5));
    if (tag.isEmpty())
        return;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(2.5, 11, 15, 7.5), 1.5, 1.5);
    QFont font = p.font();
    // Pixel sizes count in grid units here because the painter is scaled: on a 48 px icon the
    // factor is 2, so the letters come out 12 px high.
    font.setPixelSize(6);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2.5, 11, 15, 7.5), Qt::AlignCenter, tag);
    p.restore();
}

// Expects the scaling, pen and empty brush that paint() sets up. There is no default case, so a
// compiler that checks enum switches can point at a glyph without a shape.
void draw(QPainter &p, Glyph glyph, const QColor &color)
{
    switch (glyph) {
    case Glyph::microphone:
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. Starting
        // at 180 and sweeping 180 gives the lower half, whose lowest point (12, 17.5) is where the
        // stem begins.
        p.drawArc(QRectF(5.5, 6.5, 13, 11), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 17.5), QPointF(12, 21));
        break;
    case Glyph::keyboard:
        p.drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
        for (int i = 0; i < 4; ++i) {
            // The round pen cap turns a point into a dot; the columns fall at x = 6.5, 10.2, 13.9
            // and 17.6.
            p.drawPoint(QPointF(6.5 + i * 3.7, 10));
            p.drawPoint(QPointF(6.5 + i * 3.7, 13));
        }
        p.drawLine(QPointF(8, 15.5), QPointF(16, 15.5));
        break;
    case Glyph::mention: {
        p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        QPainterPath path;
        path.moveTo(15.5, 8.5);
        path.lineTo(15.5, 13.5);
        path.cubicTo(15.5, 16.5, 20.5, 16.5, 20.5, 12);
        // arcTo() takes whole degrees, unlike drawArc(). Angle 0 is (20.5, 12), exactly where the
        // curve before it ended, so no joining line appears; the 270 degree sweep stops at the
        // bottom, leaving the ring open.
        path.arcTo(QRectF(3.5, 3.5, 17, 17), 0, 270);
        p.drawPath(path);
        break;
    }
    case Glyph::attach:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 7), QPointF(12, 17));
        p.drawLine(QPointF(7, 12), QPointF(17, 12));
        break;
    case Glyph::phone: {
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
        p.drawPath(path);
        break;
    }
    case Glyph::camera: {
        p.drawRoundedRect(QRectF(2.5, 6.5, 13, 11), 2, 2);
        QPainterPath lens;
        lens.moveTo(15.5, 10.5);
        lens.lineTo(21.5, 7);
        lens.lineTo(21.5, 17);
        lens.lineTo(15.5, 13.5);
        p.drawPath(lens);
        break;
    }
    case Glyph::more:
        p.save();
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(5 + i * 7, 12), 1.8, 1.8);
        p.restore();
        break;
    case Glyph::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Glyph::clock:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 6.5), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(16, 14));
        break;
    case Glyph::error:
        p.save();
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        // The disc was filled without a pen; the mark on top needs one again, white and thicker
        // than the usual stroke.
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 6.5), QPointF(12, 13.5));
        p.drawPoint(QPointF(12, 17.5));
        p.restore();
        break;
    case Glyph::play: {
        p.save();
        // The pen stays on, so its round joins soften the corners of the filled triangle.
        p.setBrush(color);
        QPainterPath path;
        path.moveTo(7, 4.5);
        path.lineTo(19.5, 12);
        path.lineTo(7, 19.5);
        path.closeSubpath();
        p.drawPath(path);
        p.restore();
        break;
    }
    case Glyph::pause:
        p.save();
        p.setBrush(color);
        p.drawRect(QRectF(6.5, 5, 3.5, 14));
        p.drawRect(QRectF(14, 5, 3.5, 14));
        p.restore();
        break;
    case Glyph::wave:
        // Sweeping 90 degrees from -45 gives arcs that bulge to the right, with their outer edges
        // at x = 10, 14 and 18.
        p.drawArc(QRectF(2, 8, 8, 8), -45 * 16, 90 * 16);
        p.drawArc(QRectF(-1, 4.5, 15, 15), -45 * 16, 90 * 16);
        p.drawArc(QRectF(-4, 1, 22, 22), -45 * 16, 90 * 16);
        break;
    case Glyph::brokenImage: {
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        QPainterPath crack;
        crack.moveTo(12, 4);
        crack.lineTo(10, 10);
        crack.lineTo(14, 13);
        crack.lineTo(11, 20);
        p.drawPath(crack);
        break;
    }
    case Glyph::pdf:
        drawPage(p, color, QStringLiteral("PDF"));
        break;
    case Glyph::archive:
        drawPage(p, color, QStringLiteral("ZIP"));
        break;
    case Glyph::document:
        drawPage(p, color, QStringLiteral("DOC"));
        break;
    case Glyph::table:
        drawPage(p, color, QStringLiteral("XLS"));
        break;
    case Glyph::file:
        drawPage(p, color, {});
        p.drawLine(QPointF(8, 12), QPointF(16.5, 12));
        p.drawLine(QPointF(8, 15.5), QPointF(16.5, 15.5));
        break;
    }
}

class GlyphEngine : public QIconEngine
{
public:
    GlyphEngine(Glyph glyph, QColor color) : _glyph(glyph), _color(color) {}

    // Fades the colour for disabled buttons. The namespace has to be spelled out below, since this
    // method's own name hides the free paint().
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = _color;
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.35f);
        conversation_icons::paint(*painter, _glyph, rect, color);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap holds undefined pixels, so it is cleared before drawing.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // Qt clones the engine when a shared icon has to detach; the caller owns the copy.
    QIconEngine *clone() const override { return new GlyphEngine(_glyph, _color); }

private:
    Glyph _glyph;
    QColor _color;
};
} // namespace

void paint(QPainter &painter, Glyph glyph, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // Width and height scale separately, so a rectangle that is not square stretches the glyph.
    // The pen scales too: 1.8 becomes 3.6 px in a 48 px square.
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter, glyph, color);
    painter.restore();
}

QIcon icon(Glyph glyph, const QColor &color)
{
    // QIcon takes ownership of the engine.
    return QIcon(new GlyphEngine(glyph, color));
}

} // namespace wexa::conversation_icons
