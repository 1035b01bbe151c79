#pragma once

#include <QListView>

#include <optional>

class QTimer;

namespace wexa
{

// The list of conversation tiles. Desktop forms of the touch gestures: a click or Enter opens
// the current tile; scrolling or dragging past the top, or F5, asks for a refresh.
class ConversationListView : public QListView
{
    Q_OBJECT
public:
    // Wheel travel past the top (in eighths of a degree) or drag distance in pixels that
    // counts as a pull.
    static constexpr int kPullWheel = 240;
    static constexpr int kPullDrag = 64;

    explicit ConversationListView(QWidget *parent = nullptr);

    // Shown centred while the list has no rows; the list stays pullable.
    void setEmptyText(const QString &text);
    QString emptyText() const { return _emptyText; }

Q_SIGNALS:
    void openRequested(const QModelIndex &index);
    // The current tile moved by keyboard (the wide layout follows it).
    void currentMovedByKey(const QModelIndex &index);
    void refreshRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool _atTop() const;

    QString _emptyText;
    int _wheelPull = 0;
    QTimer *_wheelReset;
    std::optional<QPoint> _dragStart;
    bool _dragPulled = false;
};

} // namespace wexa
