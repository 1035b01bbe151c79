#pragma once

#include <QListView>

namespace wexa
{

// The list of conversation tiles: a click or Enter opens the current tile; with no rows it
// paints its empty text and stays a list, so that pull-to-refresh still reaches it.
class ConversationListView : public QListView
{
    Q_OBJECT
public:
    explicit ConversationListView(QWidget *parent = nullptr);

    // Shown centred while the list has no rows; the list stays pullable.
    void setEmptyText(const QString &text);
    QString emptyText() const { return _emptyText; }

Q_SIGNALS:
    void openRequested(const QModelIndex &index);
    // The current tile moved by keyboard (the wide layout follows it).
    void currentMovedByKey(const QModelIndex &index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString _emptyText;
};

} // namespace wexa
