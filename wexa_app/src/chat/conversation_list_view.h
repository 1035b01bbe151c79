#pragma once

#include <QListView>

#include <functional>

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
    // Where Tab goes from the list when it gives a widget (else along the focus chain).
    void setTabTarget(std::function<QWidget *()> target) { _tabTarget = std::move(target); }
    QString emptyText() const { return _emptyText; }

Q_SIGNALS:
    void openRequested(const QModelIndex &index);
    // The current tile moved by keyboard (the wide layout follows it).
    void currentMovedByKey(const QModelIndex &index);
    // Enter opened the current row (after openRequested): the keyboard goes on to what opened.
    void openedByKey(const QModelIndex &index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QString _emptyText;
    std::function<QWidget *()> _tabTarget;
};

} // namespace wexa
