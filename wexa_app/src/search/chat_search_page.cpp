/*
 * Searches the stored messages of one conversation and opens it at the chosen hit. search() asks
 * the DAO for the trimmed input, stores the hits with the query that found them, and calls
 * _show(), which displays either a hint or the result rows. _open() maps a clicked row back to its
 * message by index, so the rows must stay in the order of _messages. A counter, _generation,
 * decides which of several overlapping searches may publish its result.
 */
#include "chat_search_page.h"

#include "chat_dao.h"
#include "chat_service.h"
#include "conversation_label.h"
#include "format.h"
#include "match_ranges.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/icon_loader.h"
#include "ui/navigator.h"
#include "ui/row_list.h"
#include "ui/screen_route.h"
#include "ui/theme.h"
#include "ui/time_format.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

ChatSearchPage::ChatSearchPage(ChatService &service, const QString &conversationId, QWidget *parent)
    : QWidget(parent), _service(service), _id(conversationId), _input(new QLineEdit()),
      _list(new RowListView())
{
    setObjectName(QStringLiteral("chat-search-page"));
    auto *scaffold = new BizScaffold(QStringLiteral("查找聊天记录"), this);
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
    _input->setObjectName(QStringLiteral("chat-search-input"));
    _input->setPlaceholderText(QStringLiteral("搜索聊天记录"));
    _input->setAccessibleName(QStringLiteral("搜索聊天记录"));
    _input->setClearButtonEnabled(true);
    auto *button = new QToolButton(bar);
    button->setObjectName(QStringLiteral("chat-search-button"));
    button->setIcon(IconLoader::icon(Icon::Search, theme::kAppBarText));
    button->setToolTip(QStringLiteral("搜索"));
    button->setAccessibleName(QStringLiteral("搜索"));
    barLayout->addWidget(_input, 1);
    barLayout->addWidget(button);
    column->addWidget(bar);

    _hint = new QLabel();
    _hint->setObjectName(QStringLiteral("chat-search-hint"));
    _hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _hint->setContentsMargins(0, 60, 0, 0);
    theme::setRole(_hint, "secondary");
    _list->setObjectName(QStringLiteral("chat-search-results"));
    auto *stackHost = new QWidget(body);
    _stack = new QStackedLayout(stackHost);
    _stack->addWidget(_hint);
    _stack->addWidget(_list);
    column->addWidget(stackHost, 1);
    scaffold->setBody(body);
    // Giving the page focus puts the cursor in the input.
    setFocusProxy(_input);

    // Return and the button share this handler; there is no search while typing.
    const auto run = [this] { runDetached(search(), QStringLiteral("chat search failed: ")); };
    connect(_input, &QLineEdit::returnPressed, this, run);
    connect(button, &QToolButton::clicked, this, run);
    connect(_list, &RowListView::rowActivated, this, &ChatSearchPage::_open);
    _show();
    // Runs beside the searches. The label only serves as the title passed on by _open(), so the
    // page is usable before it arrives.
    runDetached(_loadLabel(), QStringLiteral("chat search label failed: "));
}

QCoro::Task<void> ChatSearchPage::_loadLabel()
{
    QPointer<ChatSearchPage> self(this);
    const auto row = co_await _service.dao().conversationById(_id);
    // If the conversation has no stored row, _label stays unchanged.
    if (self && row)
        _label = conversationLabel(*row);
}

QCoro::Task<void> ChatSearchPage::search()
{
    QPointer<ChatSearchPage> self(this);
    // Raised even for an empty input, so that clearing the field also invalidates a search still
    // running.
    const int generation = ++_generation;
    const QString text = _input->text().trimmed();
    if (text.isEmpty()) {
        _messages.clear();
        _searched = false;
        _show();
        co_return;
    }
    QList<db::Message> found = co_await _service.dao().searchMessages(_id, text);
    // If search 1 is still waiting when search 2 starts, _generation is 2 and the late result of
    // search 1 is dropped, whichever finishes first.
    if (!self || generation != _generation)
        co_return;
    _messages = std::move(found);
    // Stored with its hits, because the input may be edited afterwards while _show() must mark the
    // text that was searched.
    _query = text;
    _searched = true;
    _show();
}

void ChatSearchPage::_show()
{
    // Covers two cases: no search made yet, or a search without hits. The hint differs, and the
    // old rows are cleared in both.
    if (!_searched || _messages.isEmpty()) {
        _hint->setText(_searched ? QStringLiteral("没有找到相关消息")
                                 : QStringLiteral("输入关键字搜索本会话消息"));
        _stack->setCurrentWidget(_hint);
        _list->rowModel()->setRows({});
        return;
    }
    const QString me = _service.session().userId;
    QList<RowItem> rows;
    for (const db::Message &m : _messages) {
        RowItem item;
        item.key = m.clientMsgId;
        item.avatar = RowItem::Avatar::None;
        item.title = previewOf(m.type, m.content, m.state);
        // The ranges are positions in the shown preview, so they are computed from the title and
        // not from the raw content.
        item.titleMarks = matchRanges(item.title, _query);
        // The sender and time, with the user's own messages under "我". The server's time is
        // preferred; a message without one shows its local creation time.
        item.subtitle =
            (m.senderId == me ? QStringLiteral("我") : _service.memberName(m.senderId)) +
            QStringLiteral(" · ") + hhmm(m.serverTs.value_or(m.createdAt));
        rows.append(item);
    }
    _list->rowModel()->setRows(rows);
    _stack->setCurrentWidget(_list);
}

void ChatSearchPage::_open(int row)
{
    // A row outside the current results is ignored.
    if (row < 0 || row >= _messages.size())
        return;
    const db::Message m = _messages.at(row);
    // The result opens the conversation at the message; the search screen closes with it.
    openConversation(this, _id, _label, m.clientMsgId);
    // Popped only if a navigator has this page pushed; shown any other way, the page stays. This
    // comes last because openConversation() is still given the page.
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->isPushed(this))
        navigator->popPage(this);
}

} // namespace wexa
