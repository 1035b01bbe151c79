/*
 * Shows the message model as a scrolling list of painted rows and turns mouse, menu and scroll
 * input into signals that carry row numbers. The mouse handlers ask partAt what lies under the
 * pointer and act on the answer. A left press on text opens an editor over that row, and the drag
 * and release are then passed on to it; a press elsewhere is remembered and compared with the
 * release to decide on a tap. Scroll changes end in _checkTop, while anchor and restoreAnchor must
 * bracket a change of rows to keep the view still.
 */
#include "message_list_view.h"

#include "conversation/message_delegate.h"
#include "conversation/message_list_model.h"
#include "format.h"
#include "ui/long_press.h"
#include "ui/theme.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

namespace wexa
{

namespace
{
// Scroll values from 0 up to and including 60 pixels count as near the top.
constexpr int kTopMargin = 60;
}

// The view keeps references to the model and the delegate and owns neither, so both must outlive
// it.
MessageListView::MessageListView(MessageListModel &model, MessageDelegate &delegate,
                                 QWidget *parent)
    : QListView(parent), _model(model), _delegate(delegate)
{
    setObjectName(QStringLiteral("conversation-messages"));
    setModel(&model);
    setItemDelegate(&delegate);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Stops the user from starting an edit; openPersistentEditor in _openSelection works
    // regardless of the triggers.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not set
    // the hover cursor.
    setMouseTracking(true);
    setResizeMode(QListView::Adjust);
    verticalScrollBar()->setSingleStep(24);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Base, theme::kScaffoldBackground);
    setPalette(p);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(p);
    setAccessibleName(QStringLiteral("消息列表"));
    new LongPress(viewport());
    // The scroll bar emits actionTriggered before its value takes the new position, so the check
    // waits for the next turn of the event loop.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int) { QTimer::singleShot(0, this, &MessageListView::_checkTop); });
}

void MessageListView::setEmptyText(const QString &text)
{
    _emptyText = text;
    viewport()->update();
}

void MessageListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    // The base class has painted by now; the hint is drawn on top only when there are no rows and
    // a text is set.
    if (_model.rowCount() > 0 || _emptyText.isEmpty())
        return;
    QPainter painter(viewport());
    QFont font = this->font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(theme::kSecondaryText);
    painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, _emptyText);
}

MessageListView::Anchor MessageListView::anchor() const
{
    // Probes one pixel below the top edge, halfway across. A row that begins 30 pixels above the
    // view gives an offset of -30; if no row is hit, the anchor has an empty id, which
    // restoreAnchor ignores.
    const QModelIndex first = indexAt(QPoint(viewport()->width() / 2, 1));
    if (!first.isValid())
        return {};
    return {_model.messageAt(first.row()).clientMsgId, visualRect(first).top()};
}

void MessageListView::restoreAnchor(const Anchor &anchor)
{
    if (anchor.clientMsgId.isEmpty())
        return;
    // Pending layout must run first, or visualRect would still give the positions from before the
    // rows changed.
    executeDelayedItemsLayout();
    const int row = _model.rowOfClientId(anchor.clientMsgId);
    if (row < 0)
        return;
    // If the row was at -30 and 200 pixels of rows came in above it, its top is now 170; the delta
    // of 200 is added to the scroll value and moves it back to -30.
    const int delta = visualRect(_model.index(row)).top() - anchor.offset;
    if (delta != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + delta);
}

void MessageListView::scrollToNewest()
{
    // Laying out first brings the scroll range up to date, so that maximum includes rows just
    // added.
    executeDelayedItemsLayout();
    scrollToBottom();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool MessageListView::isAtNewest() const
{
    // Four pixels of slack: with a maximum of 500, a value of 496 still counts. A list that fits
    // the view has 0 for both and counts too.
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 4;
}

MessageListView::Part MessageListView::partAt(const QPoint &pos, int *rowOut) const
{
    const QModelIndex index = indexAt(pos);
    // The row is reported even when the part turns out to be none; -1 means that no row lies under
    // the point.
    if (rowOut)
        *rowOut = index.isValid() ? index.row() : -1;
    if (!index.isValid())
        return Part::none;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const BubbleGeometry g = _delegate.geometry(index.row(), visualRect(index), option.font);
    // A row with a line rectangle has no parts to hit.
    if (!g.line.isNull())
        return Part::none;
    if (g.avatar.contains(pos))
        return Part::avatar;
    // The order of these tests decides where rectangles overlap: a point inside both text and body
    // counts as text.
    if (g.text.contains(pos))
        return Part::text;
    if (g.body.contains(pos))
        return Part::body;
    if (g.quote.contains(pos))
        return Part::quote;
    return Part::none;
}

void MessageListView::mousePressEvent(QMouseEvent *event)
{
    int row = -1;
    const Part part = partAt(event->position().toPoint(), &row);
    // A press with another button stores -1, so its release can't match a row and no tap follows.
    _pressedRow = event->button() == Qt::LeftButton ? row : -1;
    _pressedPart = part;
    if (event->button() == Qt::LeftButton && part == Part::text) {
        // Hand the press to a selectable copy of the text, so a drag selects at once.
        _openSelection(row);
        _forwardToSelection(event);
        event->accept();
        return;
    }
    // A right press on text leaves an open copy, and what is selected in it, in place.
    if (part != Part::text)
        _closeSelection();
    event->accept();
}

// Re-sends a mouse event to the open copy with its position mapped to the copy's viewport. Returns
// false, leaving _forwarding as it was, when no text editor is open.
bool MessageListView::_forwardToSelection(QMouseEvent *event)
{
    auto *editor = qobject_cast<QTextEdit *>(_selectionEditor.data());
    if (!editor)
        return false;
    // The view keeps the mouse from press to release; the copy gets what it needs to select.
    QWidget *target = editor->viewport();
    const QPointF local = target->mapFrom(viewport(), event->position().toPoint());
    QMouseEvent forwarded(event->type(), local, event->globalPosition(), event->button(),
                          event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(target, &forwarded);
    // A press or double click turns forwarding on, so the moves and the release that follow go to
    // the copy as well; the release turns it off.
    _forwarding = event->type() != QEvent::MouseButtonRelease;
    return true;
}

void MessageListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (partAt(event->position().toPoint()) == Part::text && _forwardToSelection(event))
        return;
    QListView::mouseDoubleClickEvent(event);
}

void MessageListView::mouseMoveEvent(QMouseEvent *event)
{
    // The button is checked too, so that plain hover moves still reach the cursor code below.
    if (_forwarding && (event->buttons() & Qt::LeftButton)) {
        _forwardToSelection(event);
        return;
    }
    int row = -1;
    const Part part = partAt(event->position().toPoint(), &row);
    // messageAt is called only for an avatar, which partAt reports only with a valid row. The hand
    // is not shown over the avatar of one's own message.
    const bool clickable =
        part == Part::avatar ? !_model.isMine(_model.messageAt(row)) : part == Part::body;
    viewport()->setCursor(part == Part::text ? Qt::IBeamCursor
                          : clickable        ? Qt::PointingHandCursor
                                             : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

void MessageListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (_forwarding) {
        _forwardToSelection(event);
        // Cleared here as well, because _forwardToSelection returns before touching the flag if
        // the copy has gone since the press.
        _forwarding = false;
        _pressedRow = -1;
        return;
    }
    int row = -1;
    const Part part = partAt(event->position().toPoint(), &row);
    // A tap needs the same row and the same part at both ends: a press on the body in row 3
    // released in row 4, or on the avatar of row 3, emits nothing.
    if (event->button() == Qt::LeftButton && row >= 0 && row == _pressedRow &&
        part == _pressedPart) {
        if (part == Part::avatar)
            Q_EMIT avatarTapped(row);
        else if (part == Part::body)
            Q_EMIT bodyTapped(row);
    }
    _pressedRow = -1;
    event->accept();
}

void MessageListView::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu ends a press (a long press opens it): its release is no tap.
    _pressedRow = -1;
    int row = -1;
    if (event->reason() == QContextMenuEvent::Mouse) {
        const Part part = partAt(event->pos(), &row);
        if (part != Part::body && part != Part::text)
            return;
    } else {
        // The menu key: the message in view nearest the bottom.
        row = indexAt(QPoint(viewport()->width() / 2, viewport()->height() - 2)).row();
        // With an empty model this gives -1, and no menu is requested.
        if (row < 0)
            row = _model.rowCount() - 1;
    }
    if (row >= 0)
        Q_EMIT menuRequested(row, event->globalPos());
    event->accept();
}

bool MessageListView::eventFilter(QObject *watched, QEvent *event)
{
    // A context menu event on the copy goes to the editor's viewport and not to the list. It is
    // answered with the same signal, and returning true keeps the text editor from opening its own
    // menu.
    if (_selectionEditor && event->type() == QEvent::ContextMenu &&
        watched == static_cast<QTextEdit *>(_selectionEditor.data())->viewport()) {
        if (_selection.isValid())
            Q_EMIT menuRequested(_selection.row(),
                                 static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    return QListView::eventFilter(watched, event);
}

// Opens the copy for a row, closing the one before, so at most one is open. If that row's copy is
// open already it is kept, since recreating it would lose its state.
void MessageListView::_openSelection(int row)
{
    const QModelIndex index = _model.index(row);
    if (_selection == index && _selectionEditor)
        return;
    _closeSelection();
    _selection = index;
    openPersistentEditor(index);
    // The delegate creates the editor, so it is fetched back from the view. It is watched through
    // a QPointer, which turns null if the widget is deleted elsewhere.
    _selectionEditor = indexWidget(index);
    if (auto *editor = qobject_cast<QTextEdit *>(_selectionEditor.data())) {
        editor->viewport()->installEventFilter(this);
        new LongPress(editor->viewport());
    }
}

void MessageListView::_closeSelection()
{
    if (_selection.isValid())
        closePersistentEditor(_selection);
    // Both are cleared at once, so forwarding and the event filter stop using the editor even if
    // its deletion comes later. Calling this with nothing open is harmless.
    _selection = QPersistentModelIndex();
    _selectionEditor = nullptr;
}

void MessageListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                  const QList<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // Heights may have changed (a recall, a confirmed send): lay the rows out again.
    scheduleDelayedItemsLayout();
    // A changed row may no longer match its copy. A change to rows 3 to 5 closes a copy on row 4
    // but not one on row 6.
    if (_selection.isValid() && _selection.row() >= topLeft.row() &&
        _selection.row() <= bottomRight.row())
        _closeSelection();
}

void MessageListView::wheelEvent(QWheelEvent *event)
{
    // The base class scrolls first, so the check sees the new value. An upward turn at the very
    // top moves nothing but still asks for older messages.
    QListView::wheelEvent(event);
    if (event->angleDelta().y() > 0)
        _checkTop();
}

void MessageListView::resizeEvent(QResizeEvent *event)
{
    // Must be read before the base class handles the resize, which can change the scroll range;
    // the scroll itself waits until the resize is over.
    const bool atNewest = isAtNewest();
    QListView::resizeEvent(event);
    if (atNewest)
        QTimer::singleShot(0, this, &MessageListView::scrollToNewest);
}

// Keeps no record of earlier signals, so nearTop can repeat while the value stays within the
// margin, and a receiver must cope with that.
void MessageListView::_checkTop()
{
    if (_model.rowCount() > 0 && verticalScrollBar()->value() <= kTopMargin)
        Q_EMIT nearTop();
}

} // namespace wexa
