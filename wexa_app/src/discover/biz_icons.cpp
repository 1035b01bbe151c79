/*
 * Draws a set of line icons from fixed coordinates and wraps them as QIcons in a given colour. The
 * shapes lie within a square of 24 by 24 units with y growing downwards, so the painter must
 * arrive scaled to that. bizIcon hands line_icons::custom a callback that runs draw for the chosen
 * kind.
 */
#include "biz_icons.h"

#include "ui/line_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace wexa
{

namespace
{
// Starts and ends at the lower tip (12, 20). The right half mirrors the left about x = 12, so each
// x on one side has 24 - x on the other: 2.5 against 21.5, for example. A change to one half needs
// its mirror image in the other.
QPainterPath heartPath()
{
    QPainterPath heart;
    heart.moveTo(12, 20);
    heart.cubicTo(4, 14.5, 2.5, 11, 2.5, 8.5);
    heart.cubicTo(2.5, 5.5, 4.8, 3.5, 7.3, 3.5);
    heart.cubicTo(9.3, 3.5, 11, 4.8, 12, 6.5);
    heart.cubicTo(13, 4.8, 14.7, 3.5, 16.7, 3.5);
    heart.cubicTo(19.2, 3.5, 21.5, 5.5, 21.5, 8.5);
    heart.cubicTo(21.5, 11, 20, 14.5, 12, 20);
    return heart;
}

// The pen is never set here, and the brush is set only for the filled heart and the lock. The
// other shapes rely on the painter coming in with its pen ready and no fill. The switch has no
// default, so a kind without a case draws nothing.
void draw(BizIcon kind, QPainter &p)
{
    switch (kind) {
    case BizIcon::Cart:
        p.drawPolyline(QPolygonF({{2, 4}, {5, 4}, {7.5, 15}, {18.5, 15}, {20.5, 7.5}, {6, 7.5}}));
        p.drawEllipse(QPointF(9, 19), 1.5, 1.5);
        p.drawEllipse(QPointF(17, 19), 1.5, 1.5);
        break;
    case BizIcon::Heart:
        p.drawPath(heartPath());
        break;
    case BizIcon::HeartFilled:
        // Filling with the pen's colour makes the inside match the outline, whatever colour was
        // asked for.
        p.setBrush(p.pen().color());
        p.drawPath(heartPath());
        break;
    case BizIcon::Briefcase:
        p.drawRoundedRect(QRectF(3, 7.5, 18, 12.5), 2, 2);
        // Left open at the bottom, because both ends stand on the top edge of the case at y = 7.5.
        p.drawPolyline(QPolygonF({{8.5, 7.5}, {8.5, 4.5}, {15.5, 4.5}, {15.5, 7.5}}));
        p.drawLine(QPointF(3, 13), QPointF(21, 13));
        break;
    case BizIcon::Gamepad:
        p.drawRoundedRect(QRectF(2.5, 7, 19, 11), 5, 5);
        // The two strokes are 4 units long and cross at (7.5, 12.5).
        p.drawLine(QPointF(7.5, 10.5), QPointF(7.5, 14.5));
        p.drawLine(QPointF(5.5, 12.5), QPointF(9.5, 12.5));
        p.drawEllipse(QPointF(15.5, 11.5), 0.8, 0.8);
        p.drawEllipse(QPointF(18, 13.5), 0.8, 0.8);
        break;
    case BizIcon::MusicNote:
        // The radius of 3 puts the right edges of the note heads at x = 10 and x = 20, just where
        // the stems stand. Moving a head means moving its stem.
        p.drawEllipse(QPointF(7, 18), 3, 2.5);
        p.drawEllipse(QPointF(17, 16), 3, 2.5);
        p.drawPolyline(QPolygonF({{10, 18}, {10, 5}, {20, 3}, {20, 16}}));
        // Runs parallel to the top beam, 4 units below it.
        p.drawLine(QPointF(10, 9), QPointF(20, 7));
        break;
    case BizIcon::Film:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawLine(QPointF(7.5, 4), QPointF(7.5, 20));
        p.drawLine(QPointF(16.5, 4), QPointF(16.5, 20));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        // With the middle line at y = 12, these short strokes divide the side strips into steps of
        // 4 units between y = 4 and y = 20.
        p.drawLine(QPointF(3, 8), QPointF(7.5, 8));
        p.drawLine(QPointF(3, 16), QPointF(7.5, 16));
        p.drawLine(QPointF(16.5, 8), QPointF(21, 8));
        p.drawLine(QPointF(16.5, 16), QPointF(21, 16));
        break;
    case BizIcon::Envelope:
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
        p.drawPolyline(QPolygonF({{3, 6}, {12, 13}, {21, 6}}));
        break;
    case BizIcon::Camera:
        p.drawPolygon(QPolygonF(
            {{3, 8}, {7.5, 8}, {9, 5.5}, {15, 5.5}, {16.5, 8}, {21, 8}, {21, 19}, {3, 19}}));
        p.drawEllipse(QPointF(12, 13.2), 3.5, 3.5);
        break;
    case BizIcon::Badge:
        p.drawEllipse(QPointF(12, 9.5), 6, 6);
        p.drawPolyline(QPolygonF({{8.5, 14.5}, {7, 21}, {12, 18.5}, {17, 21}, {15.5, 14.5}}));
        // Ten points, alternating between outer tips and inner corners, make a five-pointed star.
        p.drawPolygon(QPolygonF({{12, 6.5},
                                 {13, 8.6},
                                 {15.2, 8.8},
                                 {13.5, 10.3},
                                 {14, 12.5},
                                 {12, 11.3},
                                 {10, 12.5},
                                 {10.5, 10.3},
                                 {8.8, 8.8},
                                 {11, 8.6}}));
        break;
    // The braces give the path its own scope; without them, later case labels would jump over its
    // initialisation, which C++ does not allow.
    case BizIcon::Sparkles: {
        QPainterPath star;
        star.moveTo(10, 3);
        // The control points lie 0.8 units from the centre (10, 11) on both axes, which pulls the
        // sides inwards and leaves four sharp tips.
        star.quadTo(10.8, 10.2, 17, 11);
        star.quadTo(10.8, 11.8, 10, 19);
        star.quadTo(9.2, 11.8, 3, 11);
        star.quadTo(9.2, 10.2, 10, 3);
        p.drawPath(star);
        p.drawLine(QPointF(18, 3), QPointF(18, 7));
        p.drawLine(QPointF(16, 5), QPointF(20, 5));
        p.drawLine(QPointF(18.5, 16), QPointF(18.5, 21));
        p.drawLine(QPointF(16, 18.5), QPointF(21, 18.5));
        break;
    }
    case BizIcon::Flask:
        p.drawPolygon(QPolygonF(
            {{9.5, 3}, {14.5, 3}, {14.5, 9}, {20, 19.5}, {19, 21}, {5, 21}, {4, 19.5}, {9.5, 9}}));
        p.drawLine(QPointF(7, 15), QPointF(17, 15));
        break;
    case BizIcon::Storefront:
        p.drawPolygon(QPolygonF({{3, 9}, {4.5, 4}, {19.5, 4}, {21, 9}}));
        // Open at the top, where the lower edge of the awning at y = 9 closes it.
        p.drawPolyline(QPolygonF({{4.5, 9}, {4.5, 20}, {19.5, 20}, {19.5, 9}}));
        p.drawRect(QRectF(9.5, 13.5, 5, 6.5));
        break;
    case BizIcon::Puzzle: {
        QPainterPath piece;
        piece.moveTo(4, 7);
        piece.lineTo(9, 7);
        // arcTo takes degrees, counted anticlockwise from three o'clock, and a negative sweep runs
        // clockwise. From 200 over -220 the arc goes across the top and ends at -20, at nearly the
        // same height as it began, which makes the upper knob. A short line joins the current
        // point to the start of the arc.
        piece.arcTo(QRectF(9, 3.5, 5, 5), 200, -220);
        piece.lineTo(19, 7);
        piece.lineTo(19, 11.5);
        // The same sweep starting at 110 passes three o'clock and ends at -110, so this knob
        // bulges to the right.
        piece.arcTo(QRectF(17.5, 11.5, 5, 5), 110, -220);
        piece.lineTo(19, 20);
        piece.lineTo(4, 20);
        piece.closeSubpath();
        p.drawPath(piece);
        break;
    }
    case BizIcon::Truck:
        p.drawRect(QRectF(2.5, 6, 11.5, 10));
        // Starts and ends on the right edge of the load box, at 2.5 + 11.5 = 14, and so shares
        // that side with it.
        p.drawPolyline(QPolygonF({{14, 9.5}, {18, 9.5}, {21, 13}, {21, 16}, {14, 16}}));
        // Centres at y = 18 with a radius of 2 make the wheels touch the underside at y = 16.
        p.drawEllipse(QPointF(7, 18), 2, 2);
        p.drawEllipse(QPointF(17.5, 18), 2, 2);
        break;
    case BizIcon::Box:
        p.drawPolygon(
            QPolygonF({{12, 3}, {20.5, 7.5}, {20.5, 16.5}, {12, 21}, {3.5, 16.5}, {3.5, 7.5}}));
        // With the upright below, these edges meet at (12, 12) and turn the hexagon into a cube
        // seen from a corner.
        p.drawPolyline(QPolygonF({{3.5, 7.5}, {12, 12}, {20.5, 7.5}}));
        p.drawLine(QPointF(12, 12), QPointF(12, 21));
        break;
    case BizIcon::Scanner:
        p.drawPolyline(QPolygonF({{3, 8}, {3, 3}, {8, 3}}));
        p.drawPolyline(QPolygonF({{16, 3}, {21, 3}, {21, 8}}));
        p.drawPolyline(QPolygonF({{21, 16}, {21, 21}, {16, 21}}));
        p.drawPolyline(QPolygonF({{8, 21}, {3, 21}, {3, 16}}));
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        break;
    case BizIcon::Lock:
        p.setBrush(p.pen().color());
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, unlike arcTo, so 180 * 16 is a half circle
        // over the top. The rectangle's centre is at y = 10, where the arc ends; the two short
        // lines carry it down to the body at 10.5.
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 10), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 10), QPointF(16, 10.5));
        break;
    case BizIcon::ShoppingBag:
        p.drawPolygon(QPolygonF({{4.5, 8}, {19.5, 8}, {18.5, 21}, {5.5, 21}}));
        p.drawArc(QRectF(8.5, 3, 7, 9), 0, 180 * 16);
        break;
    case BizIcon::Receipt:
        p.drawPolygon(QPolygonF({{5, 3},
                                 {19, 3},
                                 {19, 21},
                                 {16.5, 19.5},
                                 {14, 21},
                                 {12, 19.5},
                                 {10, 21},
                                 {7.5, 19.5},
                                 {5, 21}}));
        p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        break;
    case BizIcon::Image:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2, 2);
        p.drawEllipse(QPointF(8.5, 9.5), 1.7, 1.7);
        p.drawPolyline(QPolygonF({{3.5, 18}, {9.5, 12.5}, {13, 15.5}, {16, 13}, {20.5, 17}}));
        break;
    case BizIcon::BrokenImage:
        // The two halves of the frame stay open towards each other, and the jagged line runs
        // through the gap between them.
        p.drawPolyline(QPolygonF({{11, 4.5}, {3, 4.5}, {3, 19.5}, {9, 19.5}}));
        p.drawPolyline(QPolygonF({{13, 4.5}, {21, 4.5}, {21, 19.5}, {14, 19.5}}));
        p.drawPolyline(QPolygonF({{11, 4.5}, {13, 9}, {10, 13}, {12.5, 16}, {11.5, 19.5}}));
        break;
    case BizIcon::Comment: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
        p.drawPath(bubble);
        // Both ends lie on the lower edge of the bubble, at 4 + 13 = 17.
        p.drawPolyline(QPolygonF({{8, 17}, {7, 21}, {12, 17}}));
        break;
    }
    case BizIcon::Delete:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({{9, 6.5}, {9.5, 3.5}, {14.5, 3.5}, {15, 6.5}}));
        p.drawPolyline(QPolygonF({{6, 6.5}, {7, 21}, {17, 21}, {18, 6.5}}));
        p.drawLine(QPointF(10.5, 10.5), QPointF(10.5, 17));
        p.drawLine(QPointF(13.5, 10.5), QPointF(13.5, 17));
        break;
    case BizIcon::Copy:
        p.drawRoundedRect(QRectF(8.5, 8.5, 12, 12.5), 2, 2);
        // The rear sheet begins on the top edge of the front one and ends on its left edge, so the
        // part that would be covered is not drawn.
        p.drawPolyline(QPolygonF({{15.5, 8.5}, {15.5, 3}, {3.5, 3}, {3.5, 15.5}, {8.5, 15.5}}));
        break;
    case BizIcon::Plus:
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        break;
    case BizIcon::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    }
}
} // namespace

QIcon bizIcon(BizIcon kind, const QColor &color)
{
    // The kind is captured by value, so the callback does not depend on this call's parameter
    // still existing when it runs.
    return line_icons::custom(color, [kind](QPainter &p) { draw(kind, p); });
}

} // namespace wexa
