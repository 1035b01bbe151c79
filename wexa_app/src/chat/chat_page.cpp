/*
 * Builds the chat list page and decides where a conversation opens. Stored conversations reach the
 * model through a subscription, and the selected id is the state from which both the list
 * highlight and the right pane are derived. In a wide window, opening a conversation sets that id
 * and rebuilds the pane; in a narrow one it pushes a screen and leaves the selection alone. Server
 * requests run as coroutines, and those that use the page after a wait check a guarded pointer
 * first.
 */
#include "chat_page.h"

#include "api_exception.h"
#include "biz/market/receipt_page.h"
#include "chat/conversation_delegate.h"
#include "chat/conversation_list_model.h"
#include "chat/conversation_list_view.h"
#include "chat/link_dot.h"
#include "chat_dao.h"
#include "chat_info/create_group_dialog.h"
#include "chat_service.h"
#include "contacts/add_friend_page.h"
#include "contacts/scan_page.h"
#include "conversation/conversation_page.h"
#include "search/global_search_page.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/icon_loader.h"
#include "ui/navigator.h"
#include "ui/pull_to_refresh.h"
#include "ui/screen_route.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
const QString kEmptyText = QStringLiteral("还没有会话，点右上角 + 发起群聊或添加好友");

QToolButton *headerButton(QWidget *parent, const char *key, const QIcon &icon, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(key));
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(36, 36);
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Prefers the message carried by an ApiException and falls back to what() for other exceptions.
QString errorText(const std::exception &e)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->message;
    return QString::fromUtf8(e.what());
}
} // namespace

// The model asks the service for member names and unread counts through these two callbacks. They
// and the page hold references, so the service must outlive the page.
ChatPage::ChatPage(ChatService &service, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _service(service), _navigator(navigator),
      _model(new ConversationListModel(
          {[&service](const QString &userId) { return service.memberName(userId); },
           [&service](const db::Conversation &row) { return service.unreadOf(row); }},
          this))
{
    setObjectName(QStringLiteral("chat-page"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _listPane = new QWidget(this);
    _listPane->setObjectName(QStringLiteral("chat-list-pane"));
    auto *listLayout = new QVBoxLayout(_listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addWidget(_buildHeader());

    _list = new ConversationListView(_listPane);
    _list->setModel(_model);
    // A view doesn't take ownership of its delegate, so the list is made its parent to have it
    // deleted.
    _list->setItemDelegate(new ConversationDelegate(_list));
    listLayout->addWidget(_list, 1);
    row->addWidget(_listPane);
    // Pulling past the top, or F5 in the list pane, refreshes from the server.
    _pull = PullToRefresh::attach(
        _list, [this] { return _refresh(); }, _listPane);

    _divider = new QFrame(this);
    _divider->setObjectName(QStringLiteral("chat-divider"));
    _divider->setFixedWidth(1);
    theme::setRole(_divider, "divider");
    row->addWidget(_divider);

    _detail = new QWidget(this);
    _detail->setObjectName(QStringLiteral("chat-detail"));
    auto *detailLayout = new QVBoxLayout(_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    row->addWidget(_detail, 1);

    connect(_list, &ConversationListView::openRequested, this, [this](const QModelIndex &index) {
        openConversation(_model->idAt(index.row()), _model->titleAt(index.row()));
    });
    // Tab from the list goes straight to the open conversation's message input.
    _list->setTabTarget([this]() -> QWidget * {
        // The placeholder pane sets no focus proxy, so it yields nullptr just as a narrow window
        // does.
        if (!_wide || !_detailContent || !_detailContent->isVisible())
            return nullptr;
        return _detailContent->focusProxy();
    });
    connect(_list, &ConversationListView::openedByKey, this, [this] {
        // Beside the list, Enter takes the keyboard on to the message input.
        if (_wide && _detailContent)
            _detailContent->setFocus(Qt::OtherFocusReason);
    });
    connect(_list, &ConversationListView::currentMovedByKey, this,
            [this](const QModelIndex &index) {
                // In a narrow window this would push a new screen for each row passed, so moving
                // by key opens conversations only beside the list.
                if (_wide)
                    openConversation(_model->idAt(index.row()), _model->titleAt(index.row()));
            });

    _service.dao().watchConversationChanges().subscribe(
        this, [this](const db::ConversationListChange &change) { _onConversations(change); });
    // A list refresh may bring new member names without changing a stored row.
    connect(&_service, &ChatService::conversationsRefreshed, this,
            [this] { _model->refreshTitles(); });
    _model->setPinned(_service.pinned().value());
    _service.pinned().subscribe(this, [this](const QStringList &ids) {
        // Pinned conversations come first, so a change can move rows; the highlight is then set
        // again from the selected id.
        _model->setPinned(ids);
        _selectInView();
    });
    _service.profileRev().subscribe(this, [this](int) { _model->refreshTitles(); });

    // A store that cannot be read never delivers: ask it directly once it has kept silent.
    QTimer::singleShot(1500, this, [this] {
        // The page is the timer's context object, so this doesn't run once the page is destroyed.
        if (!_delivered)
            runDetached(_probeStore(), QStringLiteral("conversation probe failed: "));
    });

    // Fills the right pane with the placeholder, since nothing is selected yet. The width applied
    // next is provisional: until the page is placed in its window, window() may return the page
    // itself, and showEvent measures again.
    _showSelection();
    _applyWidth();
}

ChatPage::~ChatPage() = default;

QWidget *ChatPage::_buildHeader()
{
    auto *header = new QFrame(_listPane);
    header->setObjectName(QStringLiteral("chat-header"));
    header->setFixedHeight(kHeaderHeight);
    header->setAttribute(Qt::WA_StyledBackground);
    theme::setRole(header, "appBar");

    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(4);

    const QColor iconColor = theme::kAppBarText;
    auto *search = headerButton(header, "chat-search", IconLoader::icon(Icon::Search, iconColor),
                                QStringLiteral("搜索"));
    _plus = headerButton(header, "chat-plus", IconLoader::icon(Icon::Plus, iconColor),
                         QStringLiteral("更多"));

    // The title stays centred: the left spacer is as wide as the two buttons on the right.
    layout->addSpacing(36 * 2 + 4);
    layout->addStretch(1);
    auto *title = new QLabel(QStringLiteral("Wexa"), header);
    title->setObjectName(QStringLiteral("chat-title"));
    theme::setRole(title, "appBarTitle");
    layout->addWidget(title);
    layout->addSpacing(6);
    // The dot gets the service's connection state directly, so the page needs no handler to keep
    // it current.
    _dot = new LinkDot(_service.wsState(), header);
    layout->addWidget(_dot, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(search);
    layout->addWidget(_plus);

    connect(search, &QToolButton::clicked, this,
            [this] { pushScreen(this, new GlobalSearchPage(_service)); });
    connect(_plus, &QToolButton::clicked, this, &ChatPage::_openMenu);
    return header;
}

void ChatPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page may have been built before it had its window, or moved to another since, so the
    // filter is placed again before the width is read.
    _followWindow();
    _applyWidth();
}

void ChatPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _applyWidth();
}

bool ChatPage::eventFilter(QObject *watched, QEvent *event)
{
    // The page's own resizeEvent isn't enough: the layout depends on the window's width, which can
    // change while the page keeps its size. The event is passed on, not consumed.
    if (watched == _window && event->type() == QEvent::Resize)
        _applyWidth();
    return QWidget::eventFilter(watched, event);
}

void ChatPage::_followWindow()
{
    QWidget *current = window();
    if (_window == current)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = current;
    // When the page is itself the window, its resizeEvent already covers the change and no filter
    // is needed.
    if (current != this)
        current->installEventFilter(this);
}

void ChatPage::_applyWidth()
{
    // The window decides, not the page: beside a navigation rail the page is narrower.
    const bool wide = window()->width() >= kWideWidth;
    // Resizing within one layout does nothing; only crossing the limit, say from 899 to 900,
    // switches. _layoutKnown lets the first call through even for a narrow window, where wide
    // equals the initial false of _wide.
    if (_layoutKnown && wide == _wide)
        return;
    _layoutKnown = true;
    _wide = wide;
    if (wide) {
        _listPane->setFixedWidth(kListWidth);
    } else {
        // setFixedWidth set both the minimum and the maximum, so both must be released for the
        // list to fill a narrow window.
        _listPane->setMinimumWidth(0);
        _listPane->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    _divider->setVisible(wide);
    _detail->setVisible(wide);
}

void ChatPage::_onConversations(const db::ConversationListChange &change)
{
    // Tells the store probe that the subscription works, even if the list it brought is empty.
    _delivered = true;
    // Must come before the lookup below, which asks the model whether the selected conversation
    // still has a row.
    _model->applyChange(change);
    _list->setEmptyText(change.rows.isEmpty() ? kEmptyText : QString());
    if (_selectedId && _model->rowOf(*_selectedId) < 0) {
        // The selected conversation is gone (left, dissolved, deleted).
        _selectedId.reset();
        _selectedTitle.clear();
        _showSelection();
    }
    _selectInView();
}

// In the wide layout the order matters: the id and title are stored first, because the pane and
// the highlight are both built from them.
void ChatPage::openConversation(const QString &id, const QString &title)
{
    if (!_wide) {
        if (_navigator)
            runDetached(
                [](QPointer<Navigator> navigator, QWidget *page) -> QCoro::Task<void> {
                    // The navigator and page are parameters, not captures, because parameters are
                    // copied into the coroutine's frame, while captures would die with the
                    // temporary lambda at the first suspension.
                    co_await navigator->push(page);
                }(_navigator, _conversationScreen(id, title)),
                QStringLiteral("open conversation failed: "));
        return;
    }
    // Opening the selected conversation again keeps its screen and whatever state that holds; even
    // a different title is ignored.
    if (_selectedId == id)
        return;
    _selectedId = id;
    _selectedTitle = title;
    _showSelection();
    _selectInView();
}

void ChatPage::openConversation(const QString &id, const QString &title, const QString &messageId)
{
    if (!_wide) {
        // Checked before the screen is created, since without a navigator nobody would take it
        // over and delete it.
        if (!_navigator)
            return;
        ConversationPage *page = _conversationScreen(id, title);
        page->revealMessage(messageId);
        runDetached(
            [](QPointer<Navigator> navigator, QWidget *page) -> QCoro::Task<void> {
                co_await navigator->push(page);
            }(_navigator, page),
            QStringLiteral("open conversation failed: "));
        return;
    }
    // Returns early if the conversation is already selected, so the message is then revealed in
    // the existing screen rather than a new one.
    openConversation(id, title);
    if (auto *page = qobject_cast<ConversationPage *>(_detailContent))
        page->revealMessage(messageId);
}

// Makes the list highlight match the selected id. Row -1 stands both for no selection and for an
// id the model doesn't hold; either way the highlight is cleared, but the id itself is left alone.
void ChatPage::_selectInView()
{
    QItemSelectionModel *selection = _list->selectionModel();
    const int row = _selectedId ? _model->rowOf(*_selectedId) : -1;
    if (row < 0) {
        if (selection->hasSelection())
            selection->clearSelection();
        return;
    }
    const QModelIndex index = _model->index(row);
    // Skipped when the row is already current and selected, so repeated list updates don't touch
    // the selection for nothing.
    if (selection->currentIndex() != index || !selection->isSelected(index))
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void ChatPage::_showSelection()
{
    // Keyed by the id: another conversation gets a screen built from scratch.
    if (_detailContent) {
        // Hiding removes the old screen from view at once, while deleteLater leaves the object
        // alive until control is back in the event loop, in case one of its own functions is still
        // running.
        _detailContent->hide();
        _detailContent->deleteLater();
        _detailContent = nullptr;
    }
    if (_selectedId) {
        _detailContent = _conversationScreen(*_selectedId, _selectedTitle);
    } else {
        auto *empty = new QWidget(_detail);
        empty->setObjectName(QStringLiteral("chat-detail-empty"));
        empty->setAttribute(Qt::WA_StyledBackground);
        theme::setRole(empty, "page");
        auto *label = new QLabel(QStringLiteral("选择一个会话开始聊天"), empty);
        label->setAlignment(Qt::AlignCenter);
        theme::setRole(label, "secondary");
        auto *column = new QVBoxLayout(empty);
        column->addWidget(label);
        _detailContent = empty;
    }
    // The layout gives the new content its parent; a conversation screen has none until this
    // point.
    _detail->layout()->addWidget(_detailContent);
}

// The screen is returned without a parent, so each caller must hand it on: to the pane's layout or
// to the navigator.
ConversationPage *ChatPage::_conversationScreen(const QString &id, const QString &title)
{
    return new ConversationPage(_service, id, title);
}

void ChatPage::_openMenu()
{
    // A menu is opened for each click and its signal connected anew, so there is no menu to keep
    // between clicks.
    PlusMenu *menu = PlusMenu::open(_plus);
    connect(menu, &PlusMenu::triggered, this, &ChatPage::_onMenu);
}

void ChatPage::_onMenu(PlusMenu::Entry entry)
{
    switch (entry) {
    case PlusMenu::Entry::createGroup:
        runDetached(_createGroup(), QStringLiteral("create group failed: "));
        break;
    case PlusMenu::Entry::addFriend:
        pushScreen(this, new AddFriendPage(_service));
        break;
    case PlusMenu::Entry::scan:
        runDetached(_openScan(), QStringLiteral("open scan failed: "));
        break;
    case PlusMenu::Entry::payment:
        pushScreen(this, new ReceiptPage(_service));
        break;
    }
}

QCoro::Task<void> ChatPage::_createGroup()
{
    // The page can be destroyed during any co_await. The pointer then becomes null, so it must be
    // checked after each wait before a member or this is used.
    QPointer<ChatPage> self(this);
    QList<FriendDto> friends;
    try {
        friends = co_await _service.loadFriends();
    } catch (const std::exception &e) {
        if (self)
            showFailure(this, QStringLiteral("加载好友失败：") + errorText(e));
        co_return;
    }
    if (!self)
        co_return;
    if (friends.isEmpty()) {
        showSuccess(this, QStringLiteral("先添加好友，才能创建群聊"));
        co_return;
    }
    // An empty result means no group was chosen, and the flow ends without a message. Otherwise
    // first is the group's name, used again below as the title of the opened conversation, so it
    // need not wait for the list to bring the name.
    const auto chosen = co_await CreateGroupDialog::ask(this, friends);
    if (!self || !chosen)
        co_return;
    try {
        const QString id = co_await _service.createGroup(chosen->first, chosen->second);
        if (self)
            openConversation(id, chosen->first);
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
    } catch (const std::exception &e) {
        if (self)
            showFailure(this, QStringLiteral("创建群聊失败：") + failureText(e));
    }
}

QCoro::Task<void> ChatPage::_openScan()
{
    QPointer<ChatPage> self(this);
    // The administrators can switch the scanner off; an unknown state leaves it on.
    bool off = false;
    try {
        const Json answer = co_await _service.rest()._get(QStringLiteral("/v1/modules"), {});
        const auto list = answer.find("modules");
        if (list != answer.end() && list->is_array()) {
            // Only an entry with the key "scan" whose "enabled" is exactly false switches the
            // scanner off. {"key": "scan"} alone counts as enabled, and entries that aren't
            // objects are skipped.
            for (const Json &entry : *list) {
                if (entry.is_object() && entry.value("key", Json()) == "scan" &&
                    entry.value("enabled", Json(true)) == Json(false))
                    off = true;
            }
        }
    } catch (const std::exception &e) {
        // Only logged: off is still false unless the loop had already set it, so the scanner opens
        // as usual.
        qInfo() << "module switches failed:" << e.what();
    }
    if (!self)
        co_return;
    if (off) {
        showSuccess(this, QStringLiteral("「扫一扫」已被管理员关闭"));
        co_return;
    }
    pushScreen(this, new ScanPage(_service));
}

// Returns nothing to the list; new rows and names reach it through the subscriptions made in the
// constructor. The exception stops here, so the task given to the pull control ends normally after
// a failure too.
QCoro::Task<void> ChatPage::_refresh()
{
    try {
        co_await _service.refreshConversations();
    } catch (const std::exception &e) {
        // A failed pull leaves the list as it was and says nothing.
        qInfo() << "conversation refresh failed:" << e.what();
    }
}

// Reads the store only to learn its error; the rows are discarded and a successful read shows
// nothing.
QCoro::Task<void> ChatPage::_probeStore()
{
    QPointer<ChatPage> self(this);
    try {
        co_await _service.dao().allConversations();
    } catch (const std::exception &e) {
        // Checked again after the wait: if the subscription has delivered meanwhile, the error
        // must not replace the text it set.
        if (self && !_delivered)
            _list->setEmptyText(QStringLiteral("加载失败：") + QString::fromUtf8(e.what()));
    }
}

} // namespace wexa
