/*
 * Builds the contacts, profile, group, search and scan screens from the demo service's data. Ids
 * are not fixed, so the helpers first look up a conversation by name, a direct peer by nickname or
 * a blocked user, and the builder then opens the page for that id. Pages are laid over the home
 * shell by over(), while the two group dialogs are returned as they are. socialLoaded() decides by
 * the type of the top page whether it is ready, and for the search pages that means a search has
 * been made.
 */
#include "shots_social.h"
#include "shots_shell.h"

#include "chat_dao.h"
#include "chat_info/chat_info_page.h"
#include "chat_info/create_group_dialog.h"
#include "chat_info/group_invite_dialog.h"
#include "chat_info/group_members_page.h"
#include "chat_service.h"
#include "contacts/add_friend_page.h"
#include "contacts/contacts_page.h"
#include "contacts/scan_page.h"
#include "profile/blocklist_page.h"
#include "profile/friend_profile_page.h"
#include "search/chat_search_page.h"
#include "search/global_search_page.h"
#include "shell/home_shell.h"
#include "ui/detached.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QLineEdit>
#include <QTabBar>

#include <chrono>

namespace wexa::screens
{

namespace
{
// Returns the first match, or an empty string when no conversation has the name. The name is taken
// by value so that it stays alive in the coroutine's frame while the query is awaited.
QCoro::Task<QString> conversationNamed(ChatService &service, QString name)
{
    for (const db::Conversation &row : co_await service.dao().allConversations()) {
        if (row.name == name)
            co_return row.id;
    }
    co_return QString();
}

// Returns the id of the other user, not of the conversation; chatInfoDirect() has to map it back.
// Rows without a peer are passed over before the optional is read. An empty string means that
// nobody matched.
QCoro::Task<QString> directWith(ChatService &service, QString nickname)
{
    for (const db::Conversation &row : co_await service.dao().allConversations()) {
        if (row.type == u"direct" && row.peerUserId &&
            service.memberName(*row.peerUserId) == nickname)
            co_return *row.peerUserId;
    }
    co_return QString();
}

// Takes the first entry of the block list, or an empty string if nobody is blocked.
QCoro::Task<QString> blockedId(ChatService &service)
{
    const QList<BlockItemDto> blocks = co_await service.loadBlocks();
    co_return blocks.isEmpty() ? QString() : blocks.first().userId;
}

} // namespace

// Takes the same steps as shell() in shots_shell.cpp, which is local to that source and cannot be
// called from here.
QCoro::Task<QWidget *> contactsPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    auto *navigator = new Navigator();
    auto *home = new HomeShell(*service, navigator, [] {});
    home->setCurrentTab(HomeShell::ContactsTab);
    navigator->setRoot(home);
    co_return navigator;
}

// Pages get the test that fits their content, and some tests need more than the end of loading.
// Contacts must have at least one friend, and the global search at least one message result, so an
// empty answer keeps this false.
bool socialLoaded(QWidget *navigator)
{
    QWidget *top = topOf(navigator);
    if (auto *home = qobject_cast<HomeShell *>(top)) {
        auto *contacts = qobject_cast<ContactsPage *>(home->page(HomeShell::ContactsTab));
        return contacts && !contacts->isLoading() && !contacts->friends().isEmpty();
    }
    if (auto *profile = qobject_cast<FriendProfilePage *>(top))
        return !profile->isLoading();
    if (auto *blocks = qobject_cast<BlocklistPage *>(top))
        return !blocks->isLoading();
    if (auto *search = qobject_cast<GlobalSearchPage *>(top))
        return search->isReady() && !search->messageResults().isEmpty();
    if (auto *search = qobject_cast<ChatSearchPage *>(top))
        return search->hasSearched();
    // Stays false until a search has found someone, so on this page it can turn true only after
    // something like addFriendFind() has run.
    if (auto *add = qobject_cast<AddFriendPage *>(top))
        return add->found().has_value();
    // Pages without a test above, such as chat info, group members and scan, count as loaded once
    // they are on top.
    return top != nullptr;
}

QCoro::Task<QWidget *> addFriendPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new AddFriendPage(*service));
}

// The number is typed first because search() takes no argument. The search runs detached, and its
// result shows up later in found(), which socialLoaded() watches.
void addFriendFind(QWidget *navigator)
{
    auto *page = static_cast<AddFriendPage *>(topOf(navigator));
    page->findChild<QLineEdit *>(QStringLiteral("addsearch-input"))
        ->setText(QStringLiteral("19900000013"));
    runDetached(page->search(), QStringLiteral("screen search failed: "));
}

QCoro::Task<QWidget *> friendProfile(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    const QString id = co_await directWith(*service, QStringLiteral("陈思远"));
    co_return over(*service, new FriendProfilePage(*service, id));
}

// Opens the same page as friendProfile(), but for a user from the block list, so the lookup goes
// through blockedId().
QCoro::Task<QWidget *> blockedProfile(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    const QString id = co_await blockedId(*service);
    co_return over(*service, new FriendProfilePage(*service, id));
}

QCoro::Task<QWidget *> blocklistPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new BlocklistPage(*service));
}

QCoro::Task<QWidget *> chatInfoGroup(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    const QString id = co_await conversationNamed(*service, QStringLiteral("羽毛球俱乐部"));
    co_return over(*service, new ChatInfoPage(*service, id));
}

// Differs from chatInfoGroup() only in the group it opens.
QCoro::Task<QWidget *> chatInfoMember(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    const QString id = co_await conversationNamed(*service, QStringLiteral("周末徒步小组"));
    co_return over(*service, new ChatInfoPage(*service, id));
}

QCoro::Task<QWidget *> chatInfoDirect(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    const QString peer = co_await directWith(*service, QStringLiteral("陈思远"));
    QString id;
    // Turns the user id back into the conversation id that the page takes. A row without a peer
    // never equals a string, not even an empty one, so groups are not picked by mistake when
    // directWith() found nobody. With several matches the last one wins.
    for (const db::Conversation &row : co_await service->dao().allConversations()) {
        if (row.peerUserId == peer)
            id = row.id;
    }
    co_return over(*service, new ChatInfoPage(*service, id));
}

QCoro::Task<QWidget *> groupMembers(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    const QString id = co_await conversationNamed(*service, QStringLiteral("羽毛球俱乐部"));
    co_return over(*service, new GroupMembersPage(*service, id));
}

QCoro::Task<QWidget *> groupInviteDialog(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    const QString id = co_await conversationNamed(*service, QStringLiteral("羽毛球俱乐部"));
    // The dialog needs a screen that opened it; one hidden widget serves the run.
    static QWidget *opener = new QWidget();
    // Started detached so that the wait for the dialog can begin; openedDialog() then finds it by
    // its key, or returns null after its time limit.
    runDetached(showGroupInviteDialog(opener, *service, id),
                QStringLiteral("screen dialog failed: "));
    co_return co_await openedDialog("group-invite-dialog");
}

// The friends are loaded first because the dialog takes them in its constructor. It is returned
// without being shown here, so openedDialog() is not needed.
QCoro::Task<QWidget *> createGroupDialog(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    const QList<FriendDto> friends = co_await service->loadFriends();
    auto *dialog = new CreateGroupDialog(friends);
    dialog->findChild<QLineEdit *>(QStringLiteral("group-name"))
        ->setText(QStringLiteral("周五聚餐"));
    co_return dialog;
}

QCoro::Task<QWidget *> globalSearch(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    auto *page = new GlobalSearchPage(*service);
    QWidget *navigator = over(*service, page);
    // Setting the text is the only trigger given here; chatSearch() in contrast also calls
    // search() itself. The text is set after the page has been laid over the shell.
    page->input()->setText(QStringLiteral("徒步"));
    co_return navigator;
}

QCoro::Task<QWidget *> chatSearch(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    const QString id = co_await conversationNamed(*service, QStringLiteral("周末徒步小组"));
    auto *page = new ChatSearchPage(*service, id);
    QWidget *navigator = over(*service, page);
    page->input()->setText(QStringLiteral("我"));
    // The input must hold its text before this starts. The navigator is returned without waiting,
    // and socialLoaded() tells when the search is done.
    runDetached(page->search(), QStringLiteral("screen search failed: "));
    co_return navigator;
}

QCoro::Task<QWidget *> scanPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new ScanPage(*service));
}

// Picks the tab by position, so a change in the order of the tabs changes the picture. The scan
// page must be on top.
void scanMyCode(QWidget *navigator)
{
    static_cast<ScanPage *>(topOf(navigator))->tabs()->setCurrentIndex(0);
}

} // namespace wexa::screens
