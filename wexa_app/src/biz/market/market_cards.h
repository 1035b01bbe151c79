#pragma once

#include "biz/biz_records.h"
#include "market_rules.h"

#include <QWidget>

#include <functional>

namespace wexa
{

// A product in the market's lists: icon square, title, description (or "暂无描述"), price in
// red, "库存 N · Wexa号 M". A click opens the product sheet. Key: "product-card".
class ProductCard : public QWidget
{
    Q_OBJECT
public:
    ProductCard(BizProduct product, std::function<void(const BizProduct &)> onOpen,
                QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    BizProduct _product;
    std::function<void(const BizProduct &)> _onOpen;
};

// An order: title and status badge, amount × quantity with the other party, the delivery
// text, the date, and the actions this user may take. Keys: "order-card", "order-status",
// "order-<action word>".
class OrderCard : public QWidget
{
    Q_OBJECT
public:
    OrderCard(BizOrder order, bool sold,
              std::function<void(const BizOrder &, const market::OrderAction &)> onAction,
              QWidget *parent = nullptr);
};

} // namespace wexa
