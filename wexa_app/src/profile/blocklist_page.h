#pragma once

#include "rest_records.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

class QStackedLayout;

namespace wexa
{

class RowListView;

class ChatService;

// The users the signed-in user has blocked, each with "移出". Opened from the settings.
// Keys: "blocklist-page", "blocklist-list", "blocklist-failed", "blocklist-retry",
// "blocklist-empty", "blocklist-remove" (per row).
class BlocklistPage : public QWidget
{
    Q_OBJECT
public:
    explicit BlocklistPage(ChatService &service, QWidget *parent = nullptr);

    const QList<BlockItemDto> &items() const { return _items; }
    bool isLoading() const { return _loading; }
    bool isFailed() const { return _failed; }
    bool isRemoving(const QString &userId) const { return _removing.contains(userId); }

    QCoro::Task<void> load();
    QCoro::Task<void> remove(BlockItemDto item);

private:
    void _show();
    void _rebuildRows();

    ChatService &_service;
    QStackedLayout *_stack;
    QWidget *_loadingView;
    QWidget *_failedView;
    QWidget *_emptyView;
    RowListView *_list;
    bool _loading = true;
    bool _failed = false;
    QList<BlockItemDto> _items;
    QSet<QString> _removing;
};

} // namespace wexa
