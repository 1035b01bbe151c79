/*
 * Shows friend requests, friends and groups as one flat list and turns clicks on its rows into
 * service calls. _load() fetches friends and requests, the conversation subscription supplies the
 * groups, and presence adds the online marks. Each of these ends in _rebuild(), which works out
 * all rows afresh from the stored fields, so a handler updates the fields first and calls it
 * afterwards. Rows carry a prefixed key, and the handlers use the id in that key to find the
 * record again. Actions run as detached coroutines that test a QPointer before touching the page
 * after a wait, because the page may be gone by then.
 */
#include "contacts_page.h"

#include "add_friend_page.h"
#include "api_exception.h"
#include "chat_dao.h"
#include "chat_info/create_group_dialog.h"
#include "chat_service.h"
#include "profile/friend_profile_page.h"
#include "ui/api_error.h"
#include "ui/avatar.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/icon_loader.h"
#include "ui/row_list.h"
#include "ui/screen_route.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace wexa
{

namespace
{
const QColor kRequestBlue{0x4C, 0x8D, 0xFF};
// The prefix tells the handlers what kind of record a row stands for, and the rest of the key is
// its id. A friend with userId "42" gets the key "f:42", and mid(2) gives "42" back. The three
// prefixes must stay distinct, since rows are told apart by startsWith alone.
const QString kFriendKey = QStringLiteral("f:");
const QString kGroupKey = QStringLiteral("g:");
const QString kRequestKey = QStringLiteral("r:");

// An empty name gives empty avatar text and never reaches miniAvatarLetter.
QString firstUpper(const QString &name)
{
    return name.isEmpty() ? QString() : miniAvatarLetter(name);
}
} // namespace

// Takes the first of nickname and account that is not empty. With both empty and the number 10023
// the result is "Wexa号 10023", so a request row always has a title.
QString requestName(const FriendRequestDto &request)
{
    if (!request.fromNickname.isEmpty())
        return request.fromNickname;
    if (!request.fromAccount.isEmpty())
        return request.fromAccount;
    return QStringLiteral("Wexa号 %1").arg(request.fromWexaNo);
}

ContactsPage::ContactsPage(ChatService &service, QWidget *parent)
    : QWidget(parent), _service(service), _scaffold(new BizScaffold(QStringLiteral("通讯录"))),
      _list(new RowListView())
{
    setObjectName(QStringLiteral("contacts-page"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scaffold);
    _list->setObjectName(QStringLiteral("contacts-list"));
    _list->setAccessibleName(QStringLiteral("通讯录"));
    _scaffold->setBody(_list);
    _scaffold
        ->addAction(IconLoader::icon(Icon::AddPerson, theme::kAppBarText),
                    QStringLiteral("添加好友"),
                    [this] { pushScreen(this, new AddFriendPage(_service)); })
        ->setObjectName(QStringLiteral("contacts-add"));
    _scaffold
        ->addAction(
            IconLoader::icon(Icon::GroupChat, theme::kAppBarText), QStringLiteral("创建群聊"),
            [this] { runDetached(_createGroup(), QStringLiteral("create group failed: ")); })
        ->setObjectName(QStringLiteral("contacts-new-group"));
    // Hands the load task back to the scaffold instead of detaching it, so the caller can follow
    // the refresh to its end.
    _scaffold->setRefreshAction([this] { return _load(); });

    connect(_list, &RowListView::rowActivated, this, &ContactsPage::_onActivated);
    connect(_list, &RowListView::rowContextRequested, this, &ContactsPage::_onContext);

    // Groups come from the stored conversations and not from _load(), so they can be listed while
    // the friends are still loading or after that load has failed. Each emission carries the full
    // set, which is why the old groups are cleared before the rows of type "group" are picked out.
    _service.dao().watchConversations().subscribe(this,
                                                  [this](const QList<db::Conversation> &rows) {
                                                      _groups.clear();
                                                      for (const db::Conversation &row : rows) {
                                                          if (row.type == u"group")
                                                              _groups.append(row);
                                                      }
                                                      _rebuild();
                                                  });
    // The map passed in is ignored because _rebuild() reads the current presence value itself.
    _service.presence().subscribe(this, [this](const QHash<QString, bool> &) { _rebuild(); });
    // A constructor cannot co_await, so the first load runs detached. It comes last because
    // _load() calls _rebuild() at once and needs the list in place.
    runDetached(_load(), QStringLiteral("contacts load failed: "));
}

QCoro::Task<void> ContactsPage::reload()
{
    co_await _load();
}

// Both answers are held in locals and stored together once the second has arrived. If either call
// fails, the previous friends and requests stay on show with the error row above them. The early
// rebuild shows the loading row and drops the last error before the first wait.
QCoro::Task<void> ContactsPage::_load()
{
    QPointer<ContactsPage> self(this);
    _loading = true;
    _error.clear();
    _rebuild();
    try {
        QList<FriendDto> friends = co_await _service.loadFriends();
        // The page can be destroyed while the call is pending, and from then on no member may be
        // touched, not even to clear _loading.
        if (!self)
            co_return;
        QList<FriendRequestDto> requests = co_await _service.loadFriendRequests();
        if (!self)
            co_return;
        _friends = std::move(friends);
        _requests = std::move(requests);
    } catch (const ApiException &e) {
        if (!self)
            co_return;
        _error = e.message;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _error = failureText(e);
    }
    // Reached after success and after a caught failure alike, so the loading row goes away in both
    // cases.
    _loading = false;
    _rebuild();
}

// Puts the rows together in a fixed order: loading hint, error, requests, friends, groups, then a
// blank row. The request and group sections are left out when empty, while the friends header is
// always there. The finished list is compared with the one on show to decide whether the answer
// buttons must be made again.
void ContactsPage::_rebuild()
{
    QList<RowItem> rows;
    if (_loading)
        rows.append(RowItem::hint(QStringLiteral("加载中…")));
    if (!_error.isEmpty())
        rows.append(RowItem::error(QStringLiteral("加载失败：") + _error));
    if (!_requests.isEmpty()) {
        rows.append(RowItem::header(QStringLiteral("新的朋友（%1）").arg(_requests.size())));
        for (const FriendRequestDto &request : _requests) {
            RowItem item;
            item.key = kRequestKey + request.id;
            item.title = requestName(request);
            item.subtitle =
                request.message.isEmpty() ? QStringLiteral("请求添加你为好友") : request.message;
            item.avatarText = firstUpper(item.title);
            item.avatarColor = kRequestBlue;
            // Request rows are the ones that get a button widget laid over them further down, and
            // no other row type here sets this.
            item.reserveRight = 150;
            rows.append(item);
        }
    }
    rows.append(RowItem::header(QStringLiteral("好友（%1）").arg(_friends.size())));
    // While a load is running, an empty friend list does not yet mean that there are no friends,
    // so the hint waits for its end.
    if (_friends.isEmpty() && !_loading)
        rows.append(RowItem::hint(QStringLiteral("还没有好友，点右上角添加")));
    const QHash<QString, bool> presence = _service.presence().value();
    for (const FriendDto &f : _friends) {
        // A friend without an entry in the presence map counts as offline.
        const bool online = presence.value(f.userId, false);
        RowItem item;
        item.key = kFriendKey + f.userId;
        item.title = f.displayName();
        item.subtitle = QStringLiteral("Wexa号 %1").arg(f.wexaNo);
        item.avatarText = firstUpper(item.title);
        item.avatarColor = theme::kBrandGreen;
        item.online = online;
        item.trailing = online ? QStringLiteral("在线") : QStringLiteral("离线");
        item.trailingColor = online ? theme::kGreenText : theme::kSecondaryText;
        rows.append(item);
    }
    if (!_groups.isEmpty()) {
        rows.append(RowItem::header(QStringLiteral("群聊（%1）").arg(_groups.size())));
        for (const db::Conversation &g : _groups) {
            RowItem item;
            item.key = kGroupKey + g.id;
            item.title = g.name.isEmpty() ? QStringLiteral("群聊") : g.name;
            item.subtitle = QStringLiteral("最后消息：") +
                            (g.lastText.isEmpty() ? QStringLiteral("暂无") : g.lastText);
            item.avatar = RowItem::Avatar::Group;
            item.avatarColor = theme::kBrandGreen;
            rows.append(item);
        }
    }
    rows.append(RowItem::blank(24));

    // Despite its name this compares the key and kind of all rows, since a change anywhere can
    // shift the request rows. It has to run before setRows() replaces the old list. A friend
    // coming online changes text and colour but no key, so the result is false and the buttons are
    // left alone; a newly added group changes the row count, so they are built again.
    const bool requestRowsChanged = [&] {
        const auto &old = _list->rowModel()->rows();
        if (old.size() != rows.size())
            return true;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (old[i].key != rows[i].key || old[i].kind != rows[i].kind)
                return true;
        }
        return false;
    }();
    _list->rowModel()->setRows(rows);
    if (!requestRowsChanged)
        return;
    // The answer buttons sit over the request rows.
    for (int row = 0; row < _list->rowModel()->rowCount(); ++row) {
        const QString key = _list->rowModel()->at(row).key;
        if (!key.startsWith(kRequestKey))
            continue;
        const QString id = key.mid(kRequestKey.size());
        auto *buttons = new QWidget();
        auto *line = new QHBoxLayout(buttons);
        line->setContentsMargins(0, 0, 0, 0);
        auto *reject = new QPushButton(QStringLiteral("拒绝"), buttons);
        reject->setObjectName(QStringLiteral("request-reject"));
        theme::setRole(reject, "text");
        auto *accept = new QPushButton(QStringLiteral("同意"), buttons);
        accept->setObjectName(QStringLiteral("request-accept"));
        theme::setRole(accept, "primary");
        line->addWidget(reject);
        line->addWidget(accept);
        for (auto [button, yes] : {std::pair{reject, false}, std::pair{accept, true}}) {
            // The button keeps the request's id and not a reference, because _load() replaces
            // _requests and would leave a reference dangling. The request is looked up at click
            // time, and a click does nothing if it is no longer in the list. The capture is
            // written yes = yes because a structured binding cannot be captured by its plain name
            // before C++20.
            connect(button, &QPushButton::clicked, this, [this, id, yes = yes] {
                for (const FriendRequestDto &r : _requests) {
                    if (r.id == id) {
                        runDetached(_respond(r, yes),
                                    QStringLiteral("friend request answer failed: "));
                        return;
                    }
                }
            });
        }
        _list->setRowWidget(row, buttons);
    }
}

// Friend rows start or open a direct chat and group rows open their conversation by id. Request
// rows, headers and hints match neither prefix, so activating them has no effect.
void ContactsPage::_onActivated(int row)
{
    const QString key = _list->rowModel()->at(row).key;
    if (key.startsWith(kFriendKey)) {
        const QString userId = key.mid(kFriendKey.size());
        for (const FriendDto &f : _friends) {
            if (f.userId == userId) {
                runDetached(_openFriend(f), QStringLiteral("open friend failed: "));
                return;
            }
        }
    } else if (key.startsWith(kGroupKey)) {
        const QString id = key.mid(kGroupKey.size());
        openConversation(this, id, _list->rowModel()->at(row).title);
    }
}

void ContactsPage::_onContext(int row, const QPoint &globalPos)
{
    const QString key = _list->rowModel()->at(row).key;
    if (!key.startsWith(kFriendKey))
        return;
    const QString userId = key.mid(kFriendKey.size());
    std::optional<FriendDto> found;
    for (const FriendDto &f : _friends) {
        if (f.userId == userId)
            found = f;
    }
    if (!found)
        return;
    // popup() returns at once, so the menu lives on the heap and deletes itself when closed. Its
    // actions capture a copy of the friend, because a load that finishes while the menu is open
    // replaces _friends.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("contacts-friend-menu"));
    const FriendDto f = *found;
    menu->addAction(QStringLiteral("发消息"), this, [this, f] {
        runDetached(_openFriend(f), QStringLiteral("open friend failed: "));
    });
    menu->addAction(QStringLiteral("查看资料"), this, [this, f] { _openProfile(f.userId); });
    menu->addAction(QStringLiteral("删除好友"), this, [this, f] {
        runDetached(_deleteFriend(f), QStringLiteral("delete friend failed: "));
    });
    menu->popup(globalPos);
}

void ContactsPage::_openProfile(const QString &userId)
{
    pushScreen(this, new FriendProfilePage(_service, userId));
}

// The friend is taken by value so that the coroutine owns it across the wait, whatever happens to
// _friends meanwhile. startDirect() yields the conversation id that the chat screen is opened
// with.
QCoro::Task<void> ContactsPage::_openFriend(FriendDto friendDto)
{
    QPointer<ContactsPage> self(this);
    try {
        const QString id = co_await _service.startDirect(friendDto.wexaNo);
        if (self)
            openConversation(this, id, friendDto.displayName());
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
    } catch (const std::exception &e) {
        if (self)
            showFailure(this, QStringLiteral("发起聊天失败：") + failureText(e));
    }
}

// Asks first, then removes the friend through the service. The local list is not edited here; the
// row disappears when the closing _load() brings the new friend list.
QCoro::Task<void> ContactsPage::_deleteFriend(FriendDto friendDto)
{
    QPointer<ContactsPage> self(this);
    const QString name = friendDto.displayName();
    const bool yes = co_await confirmAction(
        this, QStringLiteral("删除好友"),
        QStringLiteral("确定删除 ") + name + QStringLiteral(" 吗？"), QStringLiteral("删除"), true);
    if (!self || !yes)
        co_return;
    try {
        co_await _service.removeFriend(friendDto.userId);
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
        co_return;
    }
    if (!self)
        co_return;
    showSuccess(this, QStringLiteral("已删除好友"));
    co_await _load();
}

// Sends the answer for one request, with accept false meaning a refusal. As with deletion, the row
// and its buttons stay until _load() has fetched the lists again. The request is a copy, so its
// name can still be shown after the wait.
QCoro::Task<void> ContactsPage::_respond(FriendRequestDto request, bool accept)
{
    QPointer<ContactsPage> self(this);
    try {
        co_await _service.respondFriendRequest(request.id, accept);
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
        co_return;
    }
    if (!self)
        co_return;
    showSuccess(this, accept ? QStringLiteral("已添加 ") + requestName(request) +
                                   QStringLiteral(" 为好友")
                             : QStringLiteral("已拒绝"));
    co_await _load();
}

QCoro::Task<void> ContactsPage::_createGroup()
{
    QPointer<ContactsPage> self(this);
    // The dialog picks members from the loaded friends, so without any there is nothing to choose
    // and the user gets a message instead.
    if (_friends.isEmpty()) {
        showSuccess(this, QStringLiteral("先添加好友，才能创建群聊"));
        co_return;
    }
    // An empty result means no group was chosen, and the coroutine ends without a message.
    // Otherwise first is the group's name, used again as the title of the opened chat, and second
    // goes to createGroup() along with it.
    const auto chosen = co_await CreateGroupDialog::ask(this, _friends);
    if (!self || !chosen)
        co_return;
    try {
        const QString id = co_await _service.createGroup(chosen->first, chosen->second);
        if (self)
            openConversation(this, id, chosen->first);
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
    } catch (const std::exception &e) {
        if (self)
            showFailure(this, QStringLiteral("创建群聊失败：") + failureText(e));
    }
}

} // namespace wexa
