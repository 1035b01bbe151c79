/*
 * Builds one result list from conversations, friends and stored messages, and opens the screen
 * behind an activated row. Conversations and friends are loaded when the page is created and
 * filtered in memory on every text change, while messages are looked up through the DAO after a
 * short typing pause or on Enter. These paths lead to _show, which rebuilds all rows from the
 * current members. The coroutines check after waiting that the page still exists, and a counter
 * drops message results that a newer search has overtaken.
 */
#include "global_search_page.h"

#include "chat_dao.h"
#include "chat_service.h"
#include "conversation_label.h"
#include "format.h"
#include "match_ranges.h"
#include "profile/friend_profile_page.h"
#include "ui/avatar.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/icon_loader.h"
#include "ui/row_list.h"
#include "ui/screen_route.h"
#include "ui/theme.h"
#include "ui/time_format.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
// Each row key is one of these prefixes plus an id. _activate tells the row kinds apart by the
// prefix and cuts it off to get the id back, so the prefixes must stay distinct.
const QString kConversationKey = QStringLiteral("c:");
const QString kSearchFriendKey = QStringLiteral("f:");
const QString kMessageKey = QStringLiteral("m:");

// Case-insensitive containment for the local lists; the ranges to mark in the shown text.
QList<TextRange> plainMarks(const QString &text, const QString &lowerQuery)
{
    // lowerQuery must be lower case already and not empty: an empty one would match without moving
    // from, and the loop would not end. _show returns before it gets here with an empty query. For
    // "Abab" and "ab" the marks are {0,2} and {2,2}; for "aaa" and "aa" only {0,2}, because the
    // search resumes after the match.
    QList<TextRange> marks;
    const QString lower = text.toLower();
    qsizetype from = 0;
    while ((from = lower.indexOf(lowerQuery, from)) >= 0) {
        marks.append({static_cast<int>(from), static_cast<int>(lowerQuery.size())});
        from += lowerQuery.size();
    }
    return marks;
}
} // namespace

GlobalSearchPage::GlobalSearchPage(ChatService &service, QWidget *parent)
    : QWidget(parent), _service(service), _input(new QLineEdit()), _list(new RowListView()),
      _debounce(new QTimer(this))
{
    setObjectName(QStringLiteral("global-search-page"));
    auto *scaffold = new BizScaffold(QStringLiteral("搜索"), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(body);
    bar->setAttribute(Qt::WA_StyledBackground);
    theme::setRole(bar, "appBar");
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    _input->setObjectName(QStringLiteral("global-search-input"));
    _input->setPlaceholderText(QStringLiteral("搜索会话、联系人和聊天记录"));
    _input->setAccessibleName(QStringLiteral("搜索"));
    _input->setClearButtonEnabled(true);
    _input->addAction(IconLoader::icon(Icon::Search, theme::kSecondaryText),
                      QLineEdit::LeadingPosition);
    barLayout->addWidget(_input);
    column->addWidget(bar);
    _list->setObjectName(QStringLiteral("global-search-results"));
    column->addWidget(_list, 1);
    scaffold->setBody(body);
    setFocusProxy(_input);

    _debounce->setSingleShot(true);
    _debounce->setInterval(kDebounceMs);
    connect(_debounce, &QTimer::timeout, this,
            [this] { runDetached(searchMessages(), QStringLiteral("message search failed: ")); });
    // Every change restarts the single-shot timer, so the message search runs 250 ms after the
    // last change, while the in-memory lists are filtered at once.
    connect(_input, &QLineEdit::textChanged, this, [this] {
        _debounce->start();
        _show();
    });
    connect(_input, &QLineEdit::returnPressed, this, [this] {
        // Enter searches right away; without the stop, the pending timer would run the same search
        // again.
        _debounce->stop();
        runDetached(searchMessages(), QStringLiteral("message search failed: "));
    });
    connect(_list, &RowListView::rowActivated, this, &GlobalSearchPage::_activate);
    // Nothing is loaded yet, so this first call puts up the loading hint.
    _show();
    runDetached(_open(), QStringLiteral("search open failed: "));
}

QCoro::Task<void> GlobalSearchPage::_open()
{
    // The page can be destroyed while the coroutine waits. The guarded pointer then turns null,
    // and it is tested after each wait before a member is touched.
    QPointer<GlobalSearchPage> self(this);
    QList<db::Conversation> conversations;
    try {
        conversations = co_await _service.dao().allConversations();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qInfo() << "search conversations failed:" << e.what();
        // Without conversations the page still becomes ready, otherwise the loading hint would
        // stay for good. The friends are not loaded in this case.
        _ready = true;
        _show();
        co_return;
    }
    if (!self)
        co_return;
    QList<FriendDto> friends;
    try {
        friends = co_await _service.loadFriends();
    } catch (const std::exception &e) {
        // A failure here only leaves the friends section empty; the conversations are still shown.
        qInfo() << "search friends failed:" << e.what();
    }
    if (!self)
        co_return;
    _conversations = std::move(conversations);
    _friends = std::move(friends);
    _ready = true;
    _show();
    // Picks up text that was typed while the lists were loading.
    co_await searchMessages();
}

QCoro::Task<void> GlobalSearchPage::searchMessages()
{
    QPointer<GlobalSearchPage> self(this);
    // Numbers this search. If "a" is search 1 and "ab" starts as search 2 before 1 returns, the
    // result of 1 finds _generation at 2 and is dropped. Cleared input takes a number too, so a
    // late result cannot refill the emptied list.
    const int generation = ++_generation;
    const QString text = _input->text().trimmed();
    if (text.isEmpty()) {
        _messages.clear();
        _show();
        co_return;
    }
    QList<db::Message> found;
    try {
        found = co_await _service.dao().searchAllMessages(text);
    } catch (const std::exception &) {
        // A failed lookup counts as no matches, so the previous results do not stay under the new
        // text.
        found.clear();
    }
    if (!self || generation != _generation)
        co_return;
    _messages = std::move(found);
    // Kept beside the results because the input may change before the next search ends; the
    // highlights have to follow the text that found these messages.
    _messageQuery = text;
    _show();
}

void GlobalSearchPage::_show()
{
    QList<RowItem> rows;
    const QString typed = _input->text().trimmed();
    const QString query = typed.toLower();
    if (!_ready) {
        rows.append(RowItem::hint(QStringLiteral("加载中…")));
        _list->rowModel()->setRows(rows);
        return;
    }
    if (query.isEmpty()) {
        rows.append(RowItem::hint(QStringLiteral("输入关键字开始搜索")));
        _list->rowModel()->setRows(rows);
        return;
    }
    // Filled for every conversation before the filter below, since a message can match in a
    // conversation that does not match itself. Message rows take their title from here and fall
    // back to the conversation id.
    QHash<QString, QString> labels;
    QList<RowItem> conversations;
    for (const db::Conversation &c : _conversations) {
        // A known peer goes by the name the conversation list shows.
        const auto peer =
            c.type == u"direct" && c.peerUserId ? _service.userById(*c.peerUserId) : std::nullopt;
        const QString label = peer ? peer->displayName() : conversationLabel(c);
        labels.insert(c.id, label);
        if (!label.toLower().contains(query) && !c.lastText.toLower().contains(query))
            continue;
        RowItem item;
        item.key = kConversationKey + c.id;
        item.title = label;
        item.titleMarks = plainMarks(label, query);
        item.subtitle = c.lastText;
        item.subtitleMarks = plainMarks(c.lastText, query);
        item.avatar = c.type == u"group" ? RowItem::Avatar::Group : RowItem::Avatar::Square;
        item.avatarText = avatarLetters(label);
        item.avatarColor = theme::kBrandGreen;
        conversations.append(item);
    }
    QList<RowItem> friends;
    for (const FriendDto &f : _friends) {
        const QString name = f.displayName();
        const QString number = QString::number(f.wexaNo);
        // The account is searched but not displayed, so a row found by its account alone can
        // appear without a highlight.
        if (!name.toLower().contains(query) && !f.account.toLower().contains(query) &&
            !number.contains(query))
            continue;
        RowItem item;
        item.key = kSearchFriendKey + f.userId;
        item.title = name;
        item.titleMarks = plainMarks(name, query);
        item.subtitle = QStringLiteral("Wexa号 ") + number;
        item.subtitleMarks = plainMarks(item.subtitle, query);
        item.avatarText = miniAvatarLetter(name);
        item.avatarColor = avatarColor(name);
        friends.append(item);
    }
    QList<RowItem> messages;
    for (const db::Message &m : _messages) {
        RowItem item;
        item.key = kMessageKey + m.clientMsgId;
        item.title = labels.value(m.conversationId, m.conversationId);
        item.subtitle = previewOf(m.type, m.content);
        item.subtitleLines = 2;
        // Messages are marked with LIKE rules rather than plainMarks, so "%" and "_" in the query
        // act as wildcards here, as they did in the lookup.
        item.subtitleMarks = matchRanges(item.subtitle, _messageQuery);
        item.trailing = convTime(m.serverTs.value_or(m.createdAt));
        item.avatar = RowItem::Avatar::None;
        messages.append(item);
    }
    if (conversations.isEmpty() && friends.isEmpty() && messages.isEmpty()) {
        rows.append(
            RowItem::hint(QStringLiteral("没有找到与「") + typed + QStringLiteral("」相关的内容")));
    }
    // Fixes the order of the sections and leaves out the header of an empty one.
    for (const auto &[title, section] :
         {std::pair{"会话", &conversations}, std::pair{"联系人", &friends},
          std::pair{"聊天记录", &messages}}) {
        if (section->isEmpty())
            continue;
        rows.append(RowItem::header(QString::fromUtf8(title)));
        rows.append(*section);
    }
    _list->rowModel()->setRows(rows);
}

void GlobalSearchPage::_activate(int row)
{
    const RowItem item = _list->rowModel()->at(row);
    if (item.key.startsWith(kConversationKey)) {
        openConversation(this, item.key.mid(kConversationKey.size()), item.title);
    } else if (item.key.startsWith(kSearchFriendKey)) {
        pushScreen(this, new FriendProfilePage(_service, item.key.mid(kSearchFriendKey.size())));
    } else if (item.key.startsWith(kMessageKey)) {
        const QString clientMsgId = item.key.mid(kMessageKey.size());
        // The key holds only the message id, so the conversation id comes from the message itself.
        // If the results have changed and the message is gone, nothing opens.
        for (const db::Message &m : _messages) {
            if (m.clientMsgId == clientMsgId) {
                openConversation(this, m.conversationId, item.title, clientMsgId);
                return;
            }
        }
    }
}

} // namespace wexa
