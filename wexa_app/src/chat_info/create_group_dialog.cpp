/*
 * Builds the dialogs that create a group and add members to one, and the awaitable run loop they
 * share. A row click or Space flips an item's check state; the list's itemChanged signal then
 * updates the ordered id list and emits changed(), on which each dialog re-evaluates its confirm
 * button. The static ask() functions create a dialog, await runDialog() and read the choice before
 * scheduling deletion. They hold the dialog through a QPointer because its parent window can be
 * destroyed during the wait.
 */
#include "create_group_dialog.h"

#include "ui/theme.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace wexa
{

namespace
{
constexpr int kDialogWidth = 360;

QVBoxLayout *frame(QDialog *dialog, const QString &title)
{
    dialog->setWindowTitle(title);
    // The extra 48 is the left and right layout margins, 24 + 24, so the window is 408 wide and
    // its content keeps 360.
    dialog->setFixedWidth(kDialogWidth + 48);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    auto *heading = new QLabel(title, dialog);
    theme::setRole(heading, "dialogTitle");
    layout->addWidget(heading);
    return layout;
}

std::pair<QPushButton *, QPushButton *> buttonRow(QDialog *dialog, QVBoxLayout *layout,
                                                  const QString &confirm)
{
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("取消"), dialog);
    theme::setRole(cancel, "text");
    auto *ok = new QPushButton(confirm, dialog);
    theme::setRole(ok, "primary");
    // As the default button it takes Enter from the name field too. Disabling it, as both dialogs
    // do until the input is complete, therefore also blocks accepting by keyboard.
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addSpacing(4);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    return {cancel, ok};
}

// Changes only the item. The selection list follows through the itemChanged signal this raises, so
// callers must not update it themselves.
void toggle(QListWidgetItem *item)
{
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}
} // namespace

// Bridges the dialog's signals to a future the coroutine can await. The dialog stays owned by the
// caller, who has to arrange its deletion. The connections share ownership of the promise, so it
// outlives this coroutine if the dialog is destroyed later.
QCoro::Task<int> runDialog(QDialog *dialog)
{
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    auto finish = [promise](int code) {
        // A dialog that closed normally still emits destroyed afterwards, so this runs twice. The
        // first code stands and the later Rejected is dropped.
        if (promise->future().isFinished())
            return;
        promise->addResult(code);
        promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, finish);
    // Covers a dialog deleted without closing, for instance along with its parent; without it the
    // awaiting coroutine would never resume.
    QObject::connect(dialog, &QObject::destroyed, [finish] { finish(QDialog::Rejected); });
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the event loop keeps running while the coroutine is suspended
    // below.
    dialog->open();
    co_return co_await promise->future();
}

FriendChecklist::FriendChecklist(const QList<FriendDto> &friends, int maxHeight, QWidget *parent)
    : QWidget(parent), _list(new QListWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_list);
    _list->setMaximumHeight(maxHeight);
    // Reserves 56 per friend plus 4, at least one row and at most maxHeight. With a maxHeight of
    // 260, three friends give 172, while five would give 284 and are held at 260.
    _list->setMinimumHeight(std::min<int>(maxHeight, 56 * std::max<int>(1, friends.size()) + 4));
    for (const FriendDto &f : friends) {
        auto *item = new QListWidgetItem(
            f.displayName() + QStringLiteral("\nWexa号 %1").arg(f.wexaNo), _list);
        item->setData(Qt::UserRole, f.userId);
        // The view does not toggle the box itself: a click anywhere on the row does.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
        item->setSizeHint(QSize(0, 52));
    }
    // Connected after the rows are filled, so their initial data and check states raise no
    // changed().
    connect(_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        const QString id = item->data(Qt::UserRole).toString();
        // Removing before appending keeps each id at most once. Ticking A, B, then unticking and
        // ticking A again yields B, A.
        _chosen.removeAll(id);
        if (item->checkState() == Qt::Checked)
            _chosen.append(id);
        // Emitted after _chosen is updated, because the connected slots read chosen() straight
        // away.
        Q_EMIT changed();
    });
    connect(_list, &QListWidget::itemClicked, this, toggle);
    _list->installEventFilter(this);
}

bool FriendChecklist::eventFilter(QObject *watched, QEvent *event)
{
    // The rows are not user-checkable (a click anywhere toggles), so the view ignores Space.
    if (watched == _list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space &&
        static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
        if (QListWidgetItem *item = _list->currentItem())
            toggle(item);
        // Plain Space is consumed even when there is no current row; Space with a modifier goes on
        // to the view.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

CreateGroupDialog::CreateGroupDialog(const QList<FriendDto> &friends, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("create-group-dialog"));
    QVBoxLayout *layout = frame(this, QStringLiteral("创建群聊"));
    _name = new QLineEdit(this);
    _name->setObjectName(QStringLiteral("group-name"));
    _name->setPlaceholderText(QStringLiteral("群名称"));
    _name->setAccessibleName(QStringLiteral("群名称"));
    _name->setMaxLength(30);
    layout->addWidget(_name);
    _count = new QLabel(this);
    theme::setRole(_count, "secondary");
    layout->addWidget(_count);
    _checklist = new FriendChecklist(friends, 260, this);
    _checklist->list()->setObjectName(QStringLiteral("group-members"));
    layout->addWidget(_checklist);
    _create = buttonRow(this, layout, QStringLiteral("创建")).second;
    _create->setObjectName(QStringLiteral("group-create"));
    connect(_name, &QLineEdit::textChanged, this, &CreateGroupDialog::_recheck);
    connect(_checklist, &FriendChecklist::changed, this, &CreateGroupDialog::_recheck);
    // Sets the starting state: a count of 0 and a disabled create button.
    _recheck();
    _name->setFocus();
}

QString CreateGroupDialog::groupName() const
{
    return _name->text().trimmed();
}

void CreateGroupDialog::_recheck()
{
    _count->setText(QStringLiteral("选择成员（%1）").arg(_checklist->chosen().size()));
    // The name is tested after trimming, so one made of spaces alone does not enable the button.
    _create->setEnabled(!groupName().isEmpty() && !_checklist->chosen().isEmpty());
}

QCoro::Task<std::optional<std::pair<QString, QStringList>>>
CreateGroupDialog::ask(QWidget *context, QList<FriendDto> friends)
{
    QPointer<CreateGroupDialog> dialog =
        new CreateGroupDialog(friends, context ? context->window() : nullptr);
    const int code = co_await runDialog(dialog);
    std::optional<std::pair<QString, QStringList>> result;
    // Null when the dialog was destroyed during the wait; the result then stays empty, the same as
    // for a cancel.
    if (dialog) {
        if (code == QDialog::Accepted)
            result = std::pair{dialog->groupName(), dialog->chosen()};
        dialog->deleteLater();
    }
    co_return result;
}

PickFriendsDialog::PickFriendsDialog(const QList<FriendDto> &candidates, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("pick-friends-dialog"));
    QVBoxLayout *layout = frame(this, QStringLiteral("添加群成员"));
    _checklist = new FriendChecklist(candidates, 320, this);
    layout->addWidget(_checklist);
    QPushButton *add = buttonRow(this, layout, QStringLiteral("添加")).second;
    add->setObjectName(QStringLiteral("pick-friends-add"));
    // Nothing is ticked yet, and changed() first fires on a tick, so the initial state is set by
    // hand.
    add->setEnabled(false);
    connect(_checklist, &FriendChecklist::changed, add,
            [this, add] { add->setEnabled(!_checklist->chosen().isEmpty()); });
}

QCoro::Task<std::optional<QStringList>> PickFriendsDialog::ask(QWidget *context,
                                                               QList<FriendDto> candidates)
{
    QPointer<PickFriendsDialog> dialog =
        new PickFriendsDialog(candidates, context ? context->window() : nullptr);
    const int code = co_await runDialog(dialog);
    std::optional<QStringList> result;
    if (dialog) {
        if (code == QDialog::Accepted)
            result = dialog->chosen();
        dialog->deleteLater();
    }
    co_return result;
}

} // namespace wexa
