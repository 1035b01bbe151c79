#include "me_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>

namespace wexa
{

namespace
{
void head(QPainter &p, qreal cx, qreal cy)
{
    p.drawEllipse(QPointF(cx, cy), 3.8, 3.8);
    QPainterPath body;
    body.moveTo(cx - 7, cy + 13);
    body.cubicTo(cx - 7, cy + 6, cx + 7, cy + 6, cx + 7, cy + 13);
    p.drawPath(body);
}

void padlock(QPainter &p, bool open)
{
    p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
    QPainterPath shackle;
    shackle.moveTo(8, 10.5);
    shackle.lineTo(8, 7.5);
    shackle.cubicTo(8, 2.5, 16, 2.5, 16, 7.5);
    if (!open)
        shackle.lineTo(16, 10.5);
    p.drawPath(shackle);
    p.drawLine(QPointF(12, 14.5), QPointF(12, 16.5));
}

void paint(QPainter &p, MeIcon kind)
{
    switch (kind) {
    case MeIcon::Admin: {
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(20, 5.5);
        shield.lineTo(20, 11);
        shield.cubicTo(20, 16, 16.5, 19.5, 12, 21.5);
        shield.cubicTo(7.5, 19.5, 4, 16, 4, 11);
        shield.lineTo(4, 5.5);
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawLine(QPointF(8.5, 12), QPointF(11, 14.5));
        p.drawLine(QPointF(11, 14.5), QPointF(15.5, 9.5));
        break;
    }
    case MeIcon::Profile:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2.5, 2.5);
        p.drawEllipse(QPointF(9, 10.5), 2.3, 2.3);
        p.drawLine(QPointF(5.5, 16.5), QPointF(12.5, 16.5));
        p.drawLine(QPointF(14.5, 9.5), QPointF(18.5, 9.5));
        p.drawLine(QPointF(14.5, 13), QPointF(18.5, 13));
        break;
    case MeIcon::Membership: {
        QPainterPath crown;
        crown.moveTo(3.5, 18);
        crown.lineTo(3.5, 7.5);
        crown.lineTo(8.5, 12);
        crown.lineTo(12, 5);
        crown.lineTo(15.5, 12);
        crown.lineTo(20.5, 7.5);
        crown.lineTo(20.5, 18);
        crown.closeSubpath();
        p.drawPath(crown);
        break;
    }
    case MeIcon::QrCode:
        p.drawRect(QRectF(3.5, 3.5, 7, 7));
        p.drawRect(QRectF(13.5, 3.5, 7, 7));
        p.drawRect(QRectF(3.5, 13.5, 7, 7));
        p.drawPoint(QPointF(7, 7));
        p.drawPoint(QPointF(17, 7));
        p.drawPoint(QPointF(7, 17));
        p.drawLine(QPointF(14, 14), QPointF(14, 16.5));
        p.drawLine(QPointF(17, 14), QPointF(20.5, 14));
        p.drawLine(QPointF(17, 17.5), QPointF(17, 20.5));
        p.drawLine(QPointF(20.5, 17.5), QPointF(20.5, 20.5));
        break;
    case MeIcon::Password:
    case MeIcon::Lock:
        padlock(p, false);
        break;
    case MeIcon::Unlock:
        padlock(p, true);
        break;
    case MeIcon::Settings: {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(12, 12);
            t.rotate(i * 45);
            gear.addPolygon(t.map(QPolygonF({QPointF(-1.6, -8.5), QPointF(1.6, -8.5)})));
        }
        p.drawPath(gear);
        p.drawEllipse(QPointF(12, 12), 6.8, 6.8);
        break;
    }
    case MeIcon::About:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 10.5), QPointF(12, 16.5));
        p.drawPoint(QPointF(12, 7.5));
        break;
    case MeIcon::Kick:
        p.drawLine(QPointF(9, 4), QPointF(4, 4));
        p.drawLine(QPointF(4, 4), QPointF(4, 20));
        p.drawLine(QPointF(4, 20), QPointF(9, 20));
        p.drawLine(QPointF(10, 12), QPointF(20, 12));
        p.drawLine(QPointF(16, 8), QPointF(20, 12));
        p.drawLine(QPointF(16, 16), QPointF(20, 12));
        break;
    case MeIcon::Delete:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
        p.drawRoundedRect(QRectF(6, 6.5, 12, 14), 1.5, 1.5);
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case MeIcon::Promote:
        head(p, 10, 6.5);
        p.drawLine(QPointF(19, 8), QPointF(19, 15));
        p.drawLine(QPointF(16, 11), QPointF(19, 8));
        p.drawLine(QPointF(22, 11), QPointF(19, 8));
        break;
    case MeIcon::Demote:
        head(p, 10, 6.5);
        p.drawLine(QPointF(19, 8), QPointF(19, 15));
        p.drawLine(QPointF(16, 12), QPointF(19, 15));
        p.drawLine(QPointF(22, 12), QPointF(19, 15));
        break;
    }
}
} // namespace

QIcon meIcon(MeIcon kind, const QColor &color, int size)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 24.0, size / 24.0);
        p.setPen(QPen(color, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        paint(p, kind);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace wexa
