/*
 * Adjusts the Fusion style for the whole app. KitStyle answers a few style queries itself and
 * forwards the others to QProxyStyle: it paints check boxes and radio buttons through two helper
 * functions, suppresses the dotted focus rectangle, sets indicator and focus frame sizes, and
 * makes labels plain text as they are polished. The helpers read state and geometry from the style
 * option alone, so they serve item views as well as real widgets.
 */
#include "kit_style.h"

#include "theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace wexa
{

namespace
{
constexpr int kIndicatorSize = 18;
// Room around a control for the focus ring: its width and a one-pixel gap.
constexpr int kFocusFrameMargin = theme::kFocusRingWidth + 1;

QColor indicatorColor(const QStyleOption *option)
{
    if (!(option->state & QStyle::State_Enabled))
        return QColor(0xC8, 0xC8, 0xC8);
    return theme::kBrandGreen;
}

void drawCheckBox(const QStyleOption *option, QPainter *painter)
{
    // Inset so that the 1.5-wide edge, half of which falls outside the box, is not clipped. An
    // 18-pixel indicator gives a 15-pixel box starting at 1.5.
    const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    const bool on = option->state & QStyle::State_On;
    // The middle state of a tristate box. It is tested before the checked state below, so it gets
    // the dash and not the tick.
    const bool partial = option->state & QStyle::State_NoChange;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (on || partial) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(indicatorColor(option));
    } else {
        // The unchecked box's edge: at least 3:1 against white.
        painter->setPen(QPen(option->state & QStyle::State_Enabled ? QColor(0x8A, 0x8A, 0x8A)
                                                                   : QColor(0xC8, 0xC8, 0xC8),
                             1.5));
        painter->setBrush(Qt::white);
    }
    painter->drawRoundedRect(box, 3, 3);
    painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (partial) {
        // In the 15-pixel box the dash runs from x 5.5 to x 12.5.
        painter->drawLine(QPointF(box.left() + 4, box.center().y()),
                          QPointF(box.right() - 4, box.center().y()));
    } else if (on) {
        QPainterPath tick;
        // The tick is given in fractions of the box so that it scales along. At 18 pixels it goes
        // from (4.8, 9.3) down to (7.95, 12.3) and up to (13.2, 6).
        tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
        // The fill left over from the box would otherwise close the open tick into a triangle.
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
    }
    painter->restore();
}

void drawRadioButton(const QStyleOption *option, QPainter *painter)
{
    const QRectF circle = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    const bool on = option->state & QStyle::State_On;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Unlike a check box, a checked radio button stays white inside; its state shows in the ring
    // colour and the dot.
    painter->setBrush(Qt::white);
    painter->setPen(QPen(on                                      ? indicatorColor(option)
                         : option->state & QStyle::State_Enabled ? QColor(0x8A, 0x8A, 0x8A)
                                                                 : QColor(0xC8, 0xC8, 0xC8),
                         1.5));
    painter->drawEllipse(circle);
    if (on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(indicatorColor(option));
        // A circle 15 across gets a dot with a radius of about 4.
        const qreal r = circle.width() * 0.27;
        painter->drawEllipse(circle.center(), r, r);
    }
    painter->restore();
}
} // namespace

// The proxy takes ownership of the Fusion style it wraps.
KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void KitStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // Tool tips are labels too, so they are covered as well.
    if (auto *label = qobject_cast<QLabel *>(widget); label && label->textFormat() == Qt::AutoText)
        label->setTextFormat(Qt::PlainText);
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                             QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case PE_FrameFocusRect:
        // Drawing nothing is the point: falling through to the base class would bring the
        // rectangle back.
        return;
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
        drawCheckBox(option, painter);
        return;
    case PE_IndicatorRadioButton:
        drawRadioButton(option, painter);
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                          const QWidget *widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        // Width and height share one value, which keeps the indicator square and the radio button
        // round.
        return kIndicatorSize;
    case PM_FocusFrameHMargin:
    case PM_FocusFrameVMargin:
        return kFocusFrameMargin;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    // Places the focus frame over its widget, so that the widget's own painting does not cover the
    // ring.
    if (hint == SH_FocusFrame_AboveWidget)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace wexa
