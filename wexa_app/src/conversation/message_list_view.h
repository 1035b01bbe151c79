#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>

namespace wexa
{

class MessageDelegate;
class MessageListModel;

// The scrolling message list: newest at the bottom, per-pixel scrolling, painted rows. A press
// on a text bubble lays a selectable copy of its text over it; a click on another bubble or an
// avatar is a tap; right-click, a long press or the menu key asks for the message menu;
// scrolling to the top
// asks for older messages.
class MessageListView : public QListView
{
    Q_OBJECT
public:
    // Where the first row in view lies, to keep it there while rows come and go above it.
    struct Anchor {
        QString clientMsgId;
        int offset = 0;
    };

    MessageListView(MessageListModel &model, MessageDelegate &delegate, QWidget *parent = nullptr);

    void setEmptyText(const QString &text);
    QString emptyText() const { return _emptyText; }

    Anchor anchor() const;
    // Lays the rows out now and scrolls so that the anchored row is where it was.
    void restoreAnchor(const Anchor &anchor);
    void scrollToNewest();
    bool isAtNewest() const;

    // The row under a viewport point and what part of the row it is.
    enum class Part { none, avatar, body, text, quote };
    Part partAt(const QPoint &viewportPos, int *row = nullptr) const;

Q_SIGNALS:
    void menuRequested(int row, const QPoint &globalPos);
    void bodyTapped(int row);
    void avatarTapped(int row);
    void nearTop();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = {}) override;

private:
    void _openSelection(int row);
    void _closeSelection();
    void _checkTop();
    bool _forwardToSelection(QMouseEvent *event);

    MessageListModel &_model;
    MessageDelegate &_delegate;
    QString _emptyText;
    QPersistentModelIndex _selection;
    QPointer<QWidget> _selectionEditor;
    int _pressedRow = -1;
    Part _pressedPart = Part::none;
    bool _forwarding = false;
};

} // namespace wexa
