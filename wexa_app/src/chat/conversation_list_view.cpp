/*
 * Turns mouse and keyboard input on the list into signals for opening a row or following the
 * current one, and draws a hint when there are no rows. Other keys go to QListView first, and the
 * current index before and after tells whether the key moved it.
 */
#include "conversation_list_view.h"

#include "ui/theme.h"

#include <QKeyEvent>
#include <QPainter>

namespace wexa
{

ConversationListView::ConversationListView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("chat-list"));
    setAccessibleName(QStringLiteral("会话列表"));
    // Its rows draw the focus ring around the current row.
    setProperty("noFocusRing", true);
    setFrameShape(QFrame::NoFrame);
    // The view measures one row and uses that size for the others, so the delegate must give them
    // the same height.
    setUniformItemSizes(true);
    // Lets hover be tracked while no button is held.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(this, &QListView::clicked, this, &ConversationListView::openRequested);
}

void ConversationListView::setEmptyText(const QString &text)
{
    _emptyText = text;
    setAccessibleDescription(text);
    viewport()->update();
}

void ConversationListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    // A missing model counts as an empty list.
    if (model() && model()->rowCount() > 0)
        return;
    QPainter painter(viewport());
    QFont font = this->font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(theme::kSecondaryText);
    painter.drawText(viewport()->rect().adjusted(24, 0, -24, 0), Qt::AlignCenter | Qt::TextWordWrap,
                     _emptyText);
}

void ConversationListView::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        Q_EMIT openRequested(currentIndex());
        Q_EMIT openedByKey(currentIndex());
        // Enter does not reach QListView, so its own handling of the key cannot follow.
        return;
    }
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    if (currentIndex() != before && currentIndex().isValid())
        Q_EMIT currentMovedByKey(currentIndex());
}

bool ConversationListView::focusNextPrevChild(bool next)
{
    // next is false for Shift+Tab, which keeps the normal chain. The target is asked for at each
    // Tab, so it may change or be null.
    if (next && _tabTarget) {
        if (QWidget *target = _tabTarget()) {
            target->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QListView::focusNextPrevChild(next);
}

} // namespace wexa
