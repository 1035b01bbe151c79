/*
 * Lets a label shrink below its text's width and shortens the text at paint time only. The elided
 * string is worked out anew on each paint from the current width, so a resize needs no extra
 * bookkeeping.
 */
#include "elided_label.h"

#include <QPainter>
#include <QStyle>

namespace wexa
{

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() +
                      margins.right() + 2 * margin();
    // qMin keeps QLabel's own hint when that is already narrower than "…" with its margins, as for
    // an empty text.
    size.setWidth(qMin(size.width(), least));
    return size;
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    // The frame and the style sheet's background as QLabel draws them, then the text.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

} // namespace wexa
