/*
 * Makes a styled frame pressable by mouse and keyboard: both event handlers end in the one stored
 * callback, so callers must pass a function that can be called.
 */
#include "click_card.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace wexa
{

ClickCard::ClickCard(const QString &key, std::function<void()> onClick)
    : _onClick(std::move(onClick))
{
    setObjectName(key);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border-radius: 10px; }").arg(key));
}

void ClickCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The card keeps receiving the mouse while the button is held, so a release can come from
    // outside it; the rect test lets the user drag away to cancel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        _onClick();
}

void ClickCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        _onClick();
    else
        QFrame::keyPressEvent(event);
}

} // namespace wexa
