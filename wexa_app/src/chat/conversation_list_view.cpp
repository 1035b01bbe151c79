#include "conversation_list_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <utility>

namespace wexa
{

ConversationListView::ConversationListView(QWidget *parent)
    : QListView(parent), _wheelReset(new QTimer(this))
{
    setObjectName(QStringLiteral("chat-list"));
    setAccessibleName(QStringLiteral("会话列表"));
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // A pause in wheel scrolling starts a new pull.
    _wheelReset->setSingleShot(true);
    _wheelReset->setInterval(400);
    connect(_wheelReset, &QTimer::timeout, this, [this] { _wheelPull = 0; });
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
    if (model() && model()->rowCount() > 0)
        return;
    QPainter painter(viewport());
    QFont font = this->font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(0x88, 0x88, 0x88));
    painter.drawText(viewport()->rect().adjusted(24, 0, -24, 0), Qt::AlignCenter | Qt::TextWordWrap,
                     _emptyText);
}

bool ConversationListView::_atTop() const
{
    return verticalScrollBar()->value() <= verticalScrollBar()->minimum();
}

void ConversationListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5) {
        Q_EMIT refreshRequested();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        Q_EMIT openRequested(currentIndex());
        return;
    }
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    if (currentIndex() != before && currentIndex().isValid())
        Q_EMIT currentMovedByKey(currentIndex());
}

void ConversationListView::wheelEvent(QWheelEvent *event)
{
    if (event->angleDelta().y() > 0 && _atTop()) {
        _wheelPull += event->angleDelta().y();
        _wheelReset->start();
        if (_wheelPull >= kPullWheel) {
            _wheelPull = 0;
            Q_EMIT refreshRequested();
        }
        event->accept();
        return;
    }
    _wheelPull = 0;
    QListView::wheelEvent(event);
}

void ConversationListView::mousePressEvent(QMouseEvent *event)
{
    _dragPulled = false;
    _dragStart.reset();
    if (event->button() == Qt::LeftButton && _atTop())
        _dragStart = event->position().toPoint();
    QListView::mousePressEvent(event);
}

void ConversationListView::mouseMoveEvent(QMouseEvent *event)
{
    if (_dragStart && event->position().toPoint().y() - _dragStart->y() >= kPullDrag)
        _dragPulled = true;
    QListView::mouseMoveEvent(event);
}

void ConversationListView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool pulled = std::exchange(_dragPulled, false);
    _dragStart.reset();
    if (pulled) {
        // A pull is not a click on the tile under the pointer.
        event->accept();
        setState(QAbstractItemView::NoState);
        Q_EMIT refreshRequested();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

} // namespace wexa
