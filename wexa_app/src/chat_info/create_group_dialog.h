#pragma once

#include "rest_records.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QStringList>

#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace wexa
{

// A list of friends with check boxes that remembers the order in which they were ticked. A
// click on a row or Space on the current row ticks or unticks it.
class FriendChecklist : public QWidget
{
    Q_OBJECT
public:
    FriendChecklist(const QList<FriendDto> &friends, int maxHeight, QWidget *parent = nullptr);
    // The ticked user ids, in the order they were ticked.
    QStringList chosen() const { return _chosen; }
    QListWidget *list() const { return _list; }

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QListWidget *_list;
    QStringList _chosen;
};

// Picks a group name and members among the friends. Keys: "create-group-dialog",
// "group-name", "group-members", "group-create".
class CreateGroupDialog : public QDialog
{
    Q_OBJECT
public:
    CreateGroupDialog(const QList<FriendDto> &friends, QWidget *parent = nullptr);

    // The trimmed name and the ticked user ids, or none when cancelled.
    static QCoro::Task<std::optional<std::pair<QString, QStringList>>>
    ask(QWidget *context, QList<FriendDto> friends);

    QString groupName() const;
    QStringList chosen() const { return _checklist->chosen(); }

private:
    void _recheck();

    QLineEdit *_name;
    QLabel *_count;
    FriendChecklist *_checklist;
    QPushButton *_create;
};

// Picks friends to add to a group. Keys: "pick-friends-dialog", "pick-friends-add".
class PickFriendsDialog : public QDialog
{
    Q_OBJECT
public:
    PickFriendsDialog(const QList<FriendDto> &candidates, QWidget *parent = nullptr);

    // The ticked user ids, or none when cancelled.
    static QCoro::Task<std::optional<QStringList>> ask(QWidget *context,
                                                       QList<FriendDto> candidates);
    QStringList chosen() const { return _checklist->chosen(); }

private:
    FriendChecklist *_checklist;
};

// Opens a dialog window-modal and completes with its result code once it closes.
QCoro::Task<int> runDialog(QDialog *dialog);

} // namespace wexa
