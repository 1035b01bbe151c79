#pragma once

#include "biz/biz_records.h"
#include "biz/kit/biz_list_page.h"

#include <optional>

namespace wexa
{

// The user's service membership and its two plans (Discover tile "会员").
// Keys: "membership-page", "membership-loading", "membership-list", "membership-state",
// "membership-expiry", "membership-buy-month", "membership-buy-year".
class MembershipPage : public BizListPage
{
    Q_OBJECT
public:
    explicit MembershipPage(ChatService &chat, QWidget *parent = nullptr);

    const std::optional<BizMembership> &membership() const { return _membership; }
    bool isActive() const { return _membership && _membership->active; }

    QCoro::Task<void> load() override;
    // plan: "month" or "year".
    QCoro::Task<void> buy(QString plan);

private:
    void redraw() override;
    QWidget *_planCard(int index);

    std::optional<BizMembership> _membership;
};

// Special Wexa numbers for sale (Discover tile "靓号").
// Keys: "vanity-page", "vanity-loading", "vanity-list", "vanity-current", per number
// "vanity-number" and "vanity-buy".
class VanityPage : public BizListPage
{
    Q_OBJECT
public:
    explicit VanityPage(ChatService &chat, QWidget *parent = nullptr);

    const QList<BizVanity> &numbers() const { return _numbers; }

    QCoro::Task<void> load() override;
    QCoro::Task<void> buy(BizVanity number);

private:
    void redraw() override;

    QList<BizVanity> _numbers;
};

} // namespace wexa
