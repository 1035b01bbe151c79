#pragma once

#include "biz/biz_records.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QStackedWidget;

namespace wexa
{

class BizScaffold;
class CardColumn;
class ChatService;

// The user's service membership and its two plans (Discover tile "会员").
// Keys: "membership-page", "membership-loading", "membership-list", "membership-state",
// "membership-expiry", "membership-buy-month", "membership-buy-year".
class MembershipPage : public QWidget
{
    Q_OBJECT
public:
    explicit MembershipPage(ChatService &chat, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    const std::optional<BizMembership> &membership() const { return _membership; }
    bool isActive() const { return _membership && _membership->active; }

    QCoro::Task<void> load();
    // plan: "month" or "year".
    QCoro::Task<void> buy(QString plan);

private:
    void _redraw();
    QWidget *_planCard(int index);

    ChatService &_chat;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    CardColumn *_list;
    bool _loading = true;
    std::optional<BizMembership> _membership;
};

// Special Wexa numbers for sale (Discover tile "靓号").
// Keys: "vanity-page", "vanity-loading", "vanity-list", "vanity-current", per number
// "vanity-number" and "vanity-buy".
class VanityPage : public QWidget
{
    Q_OBJECT
public:
    explicit VanityPage(ChatService &chat, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    const QList<BizVanity> &numbers() const { return _numbers; }

    QCoro::Task<void> load();
    QCoro::Task<void> buy(BizVanity number);

private:
    void _redraw();

    ChatService &_chat;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    CardColumn *_list;
    bool _loading = true;
    QList<BizVanity> _numbers;
};

} // namespace wexa
