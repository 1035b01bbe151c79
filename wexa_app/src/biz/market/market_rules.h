#pragma once

#include <QList>
#include <QString>

namespace wexa::market
{

// Label of an order status: 0 "待发货", 1 "已发货", 2 "已完成", 3 "已取消"; values below 0
// read as 0, above 3 as 3.
QString orderStatusLabel(int status);

// An action on an order: the word sent to the server and the button's label.
struct OrderAction {
    QString word;
    QString label;
    bool filled; // a filled button, else a text button
};
// The actions offered on an order of this status, to its seller (sold) or buyer (bought).
QList<OrderAction> orderActions(int status, bool seller);

// The quantity typed in the purchase dialog: a decimal integer, 0 when it is not one.
qint64 quantityOf(const QString &text);
// A price typed in yuan as cents, to the nearest cent (halves away from zero); 0 when the
// text is not a decimal number.
qint64 priceCentsOf(const QString &text);
// The stock typed when publishing: a decimal integer, 0 when it is not one.
qint64 stockOf(const QString &text);

} // namespace wexa::market
