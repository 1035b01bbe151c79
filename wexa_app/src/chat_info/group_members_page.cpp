/*
 * Shows a group's members and lets its owner add or remove them. The page keeps no member list of
 * its own: rebuild() reads the service's records and turns them into rows keyed by user id, and
 * the context menu uses that key to find the member again. Adding and removing are coroutines that
 * ask the user, call the service and then rebuild. Because the page can be closed during any wait,
 * they check a QPointer to it before touching it again.
 */
#include "group_members_page.h"

#include "api_exception.h"
#include "chat_service.h"
#include "create_group_dialog.h"
#include "group_invite_dialog.h"
#include "ui/api_error.h"
#include "ui/avatar.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/icon_loader.h"
#include "ui/row_list.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
const QColor kOwnerOrange{0xF5, 0xA6, 0x23};
}

GroupMembersPage::GroupMembersPage(ChatService &service, const QString &conversationId,
                                   QWidget *parent)
    : QWidget(parent), _service(service), _id(conversationId),
      _scaffold(new BizScaffold(QString())), _list(new RowListView())
{
    setObjectName(QStringLiteral("group-members-page"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_scaffold);
    auto *body = new QWidget();
    _stack = new QStackedLayout(body);
    _loading = new QLabel(QStringLiteral("成员信息加载中…"));
    _loading->setObjectName(QStringLiteral("group-members-loading"));
    _loading->setAlignment(Qt::AlignCenter);
    theme::setRole(_loading, "secondary");
    _list->setObjectName(QStringLiteral("group-member-list"));
    _stack->addWidget(_loading);
    _stack->addWidget(_list);
    _scaffold->setBody(body);

    _scaffold
        ->addAction(IconLoader::icon(Icon::QrCode, theme::kAppBarText), QStringLiteral("群二维码"),
                    [this] {
                        runDetached(showGroupInviteDialog(this, _service, _id),
                                    QStringLiteral("group invite failed: "));
                    })
        ->setObjectName(QStringLiteral("group-invite-qr"));
    // Evaluated once, at construction; rebuild() does not add or remove this button. The context
    // menu, by contrast, checks ownership each time it is requested.
    if (isOwner()) {
        _scaffold
            ->addAction(
                IconLoader::icon(Icon::AddPerson, theme::kAppBarText), QStringLiteral("添加成员"),
                [this] { runDetached(addMembers(), QStringLiteral("add members failed: ")); })
            ->setObjectName(QStringLiteral("group-add-member"));
    }
    connect(_list, &RowListView::rowContextRequested, this, &GroupMembersPage::_onContext);
    rebuild();
}

bool GroupMembersPage::isOwner() const
{
    const auto dto = _service.convDto(_id);
    // The empty check keeps a record without an owner from matching a session whose user id is
    // empty as well.
    return dto && !dto->ownerId.isEmpty() && dto->ownerId == _service.session().userId;
}

void GroupMembersPage::rebuild()
{
    const auto dto = _service.convDto(_id);
    const QList<MemberDto> members = _service.membersOf(_id);
    const QString ownerId = dto ? dto->ownerId : QString();
    _scaffold->setTitle(QStringLiteral("群成员（%1）").arg(members.size()));
    // An empty member list counts as not loaded yet and shows the loading label. The cast gives
    // both branches of the conditional a common pointer type.
    _stack->setCurrentWidget(members.isEmpty() ? static_cast<QWidget *>(_loading) : _list);
    QList<RowItem> rows;
    for (const MemberDto &m : members) {
        RowItem item;
        // _onContext() reads this key back to learn which user a row stands for.
        item.key = m.userId;
        item.title = m.displayName();
        item.subtitle = QStringLiteral("Wexa号 %1").arg(m.wexaNo);
        item.avatarText = miniAvatarLetter(item.title);
        const bool owner = m.userId == ownerId;
        item.avatarColor = owner ? kOwnerOrange : theme::kBrandGreen;
        if (owner)
            item.badge = QStringLiteral("群主");
        rows.append(item);
    }
    _list->rowModel()->setRows(rows);
}

void GroupMembersPage::_onContext(int row, const QPoint &globalPos)
{
    if (!isOwner())
        return;
    const QString userId = _list->rowModel()->at(row).key;
    const auto dto = _service.convDto(_id);
    // The owner's own row gets no menu, so the owner cannot be removed from here.
    if (!dto || userId == dto->ownerId)
        return;
    const auto member = _service.memberOf(_id, userId);
    if (!member)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("group-member-menu"));
    // popup() returns immediately, so the menu has to live on the heap and delete itself once
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A copy for the action's handler, which runs after this method has returned.
    const MemberDto m = *member;
    menu->addAction(QStringLiteral("移出群聊"), this, [this, m] {
        runDetached(removeMember(m), QStringLiteral("remove member failed: "));
    });
    menu->popup(globalPos);
}

// The member is passed by value because the coroutine continues after the caller's copy may be
// gone.
QCoro::Task<void> GroupMembersPage::removeMember(MemberDto member)
{
    QPointer<GroupMembersPage> self(this);
    const bool yes = co_await confirmAction(this, QStringLiteral("移出群聊"),
                                            QStringLiteral("确定将 ") + member.displayName() +
                                                QStringLiteral(" 移出群聊吗？"),
                                            QStringLiteral("移出"), true);
    // self is tested first: when the page has been destroyed, no member may be used, whatever the
    // answer was.
    if (!self || !yes)
        co_return;
    try {
        const QStringList remove{member.userId};
        // The second argument lists the ids to add and the third those to remove; addMembers()
        // fills them the other way round.
        co_await _service.updateGroupMembers(_id, QStringList(), remove);
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
        co_return;
    }
    if (!self)
        co_return;
    // Reads the member list from the service again, which refreshes the rows and the count in the
    // title together.
    rebuild();
    showSuccess(this, QStringLiteral("已移出群聊"));
}

// Loads the friends, drops those already in the group, lets the user pick from the rest and sends
// the picked ids in one call.
QCoro::Task<void> GroupMembersPage::addMembers()
{
    QPointer<GroupMembersPage> self(this);
    QList<FriendDto> friends;
    try {
        friends = co_await _service.loadFriends();
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
        co_return;
    }
    if (!self)
        co_return;
    // A set of ids makes the membership test below cheap. With friends A, B and C and A already a
    // member, the candidates are B and C.
    QSet<QString> present;
    for (const MemberDto &m : _service.membersOf(_id))
        present.insert(m.userId);
    QList<FriendDto> candidates;
    for (const FriendDto &f : friends) {
        if (!present.contains(f.userId))
            candidates.append(f);
    }
    // Ends here with a notice, so the picker is never opened with an empty list.
    if (candidates.isEmpty()) {
        showSuccess(this, QStringLiteral("没有可添加的好友"));
        co_return;
    }
    const auto chosen = co_await PickFriendsDialog::ask(this, candidates);
    // No value means the picker was cancelled or destroyed; an empty choice is stopped too, so no
    // update without ids is sent.
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    try {
        co_await _service.updateGroupMembers(_id, *chosen, QStringList());
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
        co_return;
    }
    if (!self)
        co_return;
    rebuild();
    showSuccess(this, QStringLiteral("已添加 %1 位成员").arg(chosen->size()));
}

} // namespace wexa
