/*
 * Shows the blocked users as rows that can each be unblocked. load() fetches the list and records
 * the outcome in _items, _loading and _failed; _show() picks one of four stacked views from these
 * and rebuilds the rows. remove() marks a user in _removing while its request runs, which turns
 * that row's button into a spinner. State is changed first and _show() or _rebuildRows() called
 * after, since neither view nor rows follow the fields by themselves.
 */
#include "blocklist_page.h"

#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/avatar.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/row_list.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
// Spare height is split 1:2 above and below the child, so with 300 pixels left over it sits 100
// from the top. The box has no parent yet; the layout it is added to takes it over.
QWidget *centred(QWidget *child)
{
    auto *box = new QWidget();
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return box;
}
} // namespace

BlocklistPage::BlocklistPage(ChatService &service, QWidget *parent)
    : QWidget(parent), _service(service), _list(new RowListView())
{
    setObjectName(QStringLiteral("blocklist-page"));
    auto *scaffold = new BizScaffold(QStringLiteral("黑名单"), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    auto *body = new QWidget();
    _stack = new QStackedLayout(body);
    _loadingView = centred(new Spinner(28, theme::kBrandGreen));
    auto *failed = new QWidget();
    auto *failedColumn = new QVBoxLayout(failed);
    auto *failedText = new QLabel(QStringLiteral("黑名单加载失败"), failed);
    failedText->setObjectName(QStringLiteral("blocklist-failed"));
    theme::setRole(failedText, "secondary");
    auto *retry = new QPushButton(QStringLiteral("重试"), failed);
    retry->setObjectName(QStringLiteral("blocklist-retry"));
    failedColumn->addWidget(failedText, 0, Qt::AlignHCenter);
    failedColumn->addWidget(retry, 0, Qt::AlignHCenter);
    _failedView = centred(failed);
    auto *empty = new QLabel(QStringLiteral("黑名单为空\n在对方资料页可加入黑名单"));
    empty->setObjectName(QStringLiteral("blocklist-empty"));
    empty->setAlignment(Qt::AlignCenter);
    theme::setRole(empty, "secondary");
    _emptyView = centred(empty);
    _list->setObjectName(QStringLiteral("blocklist-list"));
    for (QWidget *view : {_loadingView, _failedView, _emptyView, static_cast<QWidget *>(_list)})
        _stack->addWidget(view);
    scaffold->setBody(body);
    // Pulling the list reloads without the loading state.
    scaffold->setRefreshAction([this] { return load(); });

    connect(retry, &QPushButton::clicked, this, [this] {
        // _failed is still true here, but _show() tests _loading first, so the spinner replaces
        // the failure view until load() settles both flags.
        _loading = true;
        _show();
        runDetached(load(), QStringLiteral("block list load failed: "));
    });
    _show();
    runDetached(load(), QStringLiteral("block list load failed: "));
}

QCoro::Task<void> BlocklistPage::load()
{
    // The page may be destroyed while the request is pending; members are touched after the await
    // only once self is found non-null.
    QPointer<BlocklistPage> self(this);
    try {
        QList<BlockItemDto> items = co_await _service.loadBlocks();
        if (!self)
            co_return;
        _items = std::move(items);
        _loading = false;
        _failed = false;
    } catch (const std::exception &) {
        if (!self)
            co_return;
        // _items keeps its former content, yet the failure view covers it because _show() tests
        // _failed before looking at the items.
        _loading = false;
        _failed = true;
    }
    _show();
}

void BlocklistPage::_show()
{
    if (_loading)
        _stack->setCurrentWidget(_loadingView);
    else if (_failed)
        _stack->setCurrentWidget(_failedView);
    else if (_items.isEmpty())
        _stack->setCurrentWidget(_emptyView);
    else
        _stack->setCurrentWidget(_list);
    _rebuildRows();
}

void BlocklistPage::_rebuildRows()
{
    QList<RowItem> rows;
    for (const BlockItemDto &b : _items) {
        RowItem item;
        item.key = b.userId;
        item.title = b.displayName();
        item.subtitle = QStringLiteral("Wexa号 %1").arg(b.wexaNo);
        item.avatarText = miniAvatarLetter(item.title);
        item.avatarColor = QColor(0xB8, 0xB8, 0xB8);
        item.reserveRight = 70;
        rows.append(item);
    }
    _list->rowModel()->setRows(rows);
    // The rows were appended in the order of _items, so an index into _items is also the row
    // number.
    for (int row = 0; row < _items.size(); ++row) {
        // A copy, which the click handler captures by value: it still names the right user after
        // _items has changed.
        const BlockItemDto item = _items.at(row);
        QWidget *end;
        if (_removing.contains(item.userId)) {
            end = new Spinner(18, theme::kBrandGreen);
        } else {
            auto *button = new QPushButton(QStringLiteral("移出"));
            button->setObjectName(QStringLiteral("blocklist-remove"));
            theme::setRole(button, "text");
            connect(button, &QPushButton::clicked, this, [this, item] {
                runDetached(remove(item), QStringLiteral("unblock failed: "));
            });
            end = button;
        }
        _list->setRowWidget(row, end);
    }
}

QCoro::Task<void> BlocklistPage::remove(BlockItemDto item)
{
    QPointer<BlocklistPage> self(this);
    if (_removing.contains(item.userId))
        co_return;
    // Marked before the rows are rebuilt, so this row gets its spinner, and a second call for the
    // same user returns at the check above.
    _removing.insert(item.userId);
    _rebuildRows();
    try {
        co_await _service.unblockUser(item.userId);
        if (self) {
            // The entry is taken out locally, without fetching the list again.
            _items.removeIf([&](const BlockItemDto &b) { return b.userId == item.userId; });
            toast(this, QStringLiteral("已移出黑名单"));
        }
    } catch (const std::exception &e) {
        if (self)
            toast(this, QStringLiteral("操作失败：") + apiError(e));
    }
    if (!self)
        co_return;
    // Reached after success and failure alike; after a failure the row gets its button back.
    // _show() is needed rather than _rebuildRows() alone, because removing the last entry must
    // switch to the empty view.
    _removing.remove(item.userId);
    _show();
}

} // namespace wexa
