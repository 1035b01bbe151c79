/*
 * Holds the market's rules as plain functions without widgets or state: status labels, the actions
 * each side of an order may take, and the parsing of typed numbers. The parsers return 0 for
 * unreadable text, which lets callers reject bad input with one "<= 0" test.
 */
#include "market_rules.h"

#include <QLocale>

#include <algorithm>

#include <cmath>
#include <limits>

namespace wexa::market
{

QString orderStatusLabel(int status)
{
    static const QString labels[] = {QStringLiteral("待发货"), QStringLiteral("已发货"),
                                     QStringLiteral("已完成"), QStringLiteral("已取消")};
    return labels[std::clamp(status, 0, 3)];
}

// Status 0 gives the buyer "cancel" and the seller "cancel" and "ship"; status 1 gives only the
// buyer "complete". Other combinations return an empty list.
QList<OrderAction> orderActions(int status, bool seller)
{
    QList<OrderAction> actions;
    if (status == 0) {
        actions.append({QStringLiteral("cancel"), QStringLiteral("取消订单"), false});
        if (seller)
            actions.append({QStringLiteral("ship"), QStringLiteral("发货"), true});
    } else if (status == 1 && !seller) {
        actions.append({QStringLiteral("complete"), QStringLiteral("确认收货"), true});
    }
    return actions;
}

qint64 quantityOf(const QString &text)
{
    bool ok = false;
    // Overflow also clears ok and gives 0. A negative number passes through, so callers must test
    // the sign.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? value : 0;
}

qint64 stockOf(const QString &text)
{
    return quantityOf(text);
}

qint64 priceCentsOf(const QString &text)
{
    bool ok = false;
    const double yuan = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(yuan))
        return 0;
    // Round the cents once, from the decimal text's nearest double: 19.99 → 1999, 0.015 → 2.
    const double cents =
        std::round(yuan * 100.0 * (1.0 + 4 * std::numeric_limits<double>::epsilon()));
    // Below this bound a double still holds whole cents exactly, and the cast to qint64 cannot
    // overflow.
    if (std::fabs(cents) >= 9.0e15)
        return 0;
    return qint64(cents);
}

} // namespace wexa::market
