/*
 * Declares the marketplace page, a widget that keeps the last loaded products and orders beside
 * the widgets showing them. The accessors read that stored state without starting a request; the
 * coroutines change it by reloading from the server.
 */
#pragma once

#include "biz/biz_records.h"
#include "market_rules.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedWidget;
class QTabBar;

namespace wexa
{

class BizScaffold;
class ChatService;

// The "集市": every listed product, my products, orders I bought and orders I sold, with
// publishing, buying and the order actions. Keys: "market-page", "market-loading",
// "market-error", "market-tabs", "market-publish", "market-list-<tab>".
class MarketPage : public QWidget
{
    Q_OBJECT
public:
    // The values are used as indexes into both the tab bar and the page stack, so their order must
    // follow the order in which the tabs are added.
    enum Tab { Browse = 0, Mine = 1, Bought = 2, Sold = 3 };

    explicit MarketPage(ChatService &chat, QWidget *parent = nullptr);

    const QList<BizProduct> &products() const { return _products; }
    const QList<BizProduct> &myProducts() const { return _mine; }
    const QList<BizOrder> &bought() const { return _bought; }
    const QList<BizOrder> &sold() const { return _sold; }
    const std::optional<QString> &errorText() const { return _error; }
    bool isLoading() const { return _loading; }
    int currentTab() const;
    void setCurrentTab(int tab);

    QCoro::Task<void> _load();
    QCoro::Task<void> _showProduct(BizProduct product);
    QCoro::Task<void> _buy(BizProduct product);
    QCoro::Task<void> _publish();
    QCoro::Task<void> _orderAction(BizOrder order, market::OrderAction action);

private:
    QString _token() const;
    bool _isMine(const BizProduct &product) const;
    void _redraw();
    QWidget *_productList(const QList<BizProduct> &products, const QString &empty, int icon);
    QWidget *_orderList(const QList<BizOrder> &orders, bool sold, const QString &empty, int icon);

    ChatService &_chat;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    QLabel *_errorStrip;
    QTabBar *_tabs;
    QStackedWidget *_pages;

    // True until the first load has ended, whether it succeeded or not; later refreshes leave it
    // false.
    bool _loading = true;
    // Message of the last load if that failed. It is cleared when the next one starts.
    std::optional<QString> _error;
    QList<BizProduct> _products;
    QList<BizProduct> _mine;
    QList<BizOrder> _bought;
    QList<BizOrder> _sold;
};

} // namespace wexa
