#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace wexa::market
{

// What the purchase dialog ("确认购买") returns when "下单" is pressed.
struct PurchaseInput {
    QString quantity;
    QString delivery;
};
// Keys: "buy-dialog", "buy-quantity", "buy-delivery", "buy-cancel", "buy-ok".
QCoro::Task<std::optional<PurchaseInput>> askPurchase(QWidget *context);

// What the publishing dialog ("发布商品") returns when "发布" is pressed.
struct ProductInput {
    QString name;
    QString description;
    QString price;
    QString stock;
};
// descriptionLines: 3 in the market, 2 in the merchant centre.
// Keys: "publish-dialog", "publish-name", "publish-description", "publish-price",
// "publish-stock", "publish-cancel", "publish-ok".
QCoro::Task<std::optional<ProductInput>> askProduct(QWidget *context, int descriptionLines);

} // namespace wexa::market
