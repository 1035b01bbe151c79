/*
 * Paints a call control by hand: a filled disc at the top, the glyph in its centre and the label
 * below. sizeHint() and paintEvent() share the disc, gap and label constants, so the height asked
 * for is the height painted.
 */
#include "call_button.h"

#include "ui/focus_ring.h"
#include "ui/theme.h"

#include <QPainter>

namespace wexa
{

namespace
{
constexpr int kDisc = 62;
constexpr int kLabelGap = 8;
constexpr int kLabelHeight = 18;
} // namespace

CallButton::CallButton(const QString &key, const QString &label, Icon glyph, QColor disc,
                       QWidget *parent)
    : QAbstractButton(parent), _glyph(glyph), _disc(disc)
{
    setObjectName(key);
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("noFocusRing", true);
}

QSize CallButton::sizeHint() const
{
    // A long label makes the button wider than its disc. The height is 62 + 8 + 18 = 88 pixels.
    const int labelWidth = fontMetrics().horizontalAdvance(text()) + 8;
    return QSize(std::max(kDisc, labelWidth), kDisc + kLabelGap + kLabelHeight);
}

void CallButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The disc is centred in the actual width: in a button 100 pixels wide it starts at x = 19.
    const QRectF disc((width() - kDisc) / 2.0, 0, kDisc, kDisc);
    p.setPen(Qt::NoPen);
    // The darker shade is made on a copy, so _disc keeps the normal colour for the next paint.
    QColor fill = _disc;
    if (isDown())
        fill = fill.darker(120);
    p.setBrush(fill);
    p.drawEllipse(disc);
    if (FocusRing::shows(this)) {
        // White on the call's dark background.
        p.setPen(QPen(Qt::white, theme::kFocusRingWidth));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(disc.adjusted(1, 1, -1, -1));
    }
    const qreal glyph = 28;
    IconLoader::icon(_glyph, Qt::white, IconStyle::filled)
        .paint(&p,
               QRectF(disc.center().x() - glyph / 2, disc.center().y() - glyph / 2, glyph, glyph)
                   .toRect());
    // Dimmed, yet at least 4.5:1 on the voice layout's grey and on the video layout's shade.
    p.setPen(QColor(255, 255, 255, 217));
    QFont small = font();
    small.setPointSizeF(11);
    p.setFont(small);
    p.drawText(QRectF(0, kDisc + kLabelGap, width(), kLabelHeight), Qt::AlignCenter, text());
}

} // namespace wexa
