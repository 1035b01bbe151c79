/*
 * Builds a marketplace page with four tabs (all listed products, the user's own, orders bought,
 * orders sold) on the API reached through ChatService. _load fetches the four lists together and
 * stores them as one set, and _redraw turns the stored state into fresh widgets. A click on a card
 * or button starts a detached coroutine that asks the user, calls the server and then runs _load
 * again instead of editing a list in place. The page can be destroyed during a wait, so each
 * coroutine holds a QPointer to it and tests that before using members again.
 */
#include "market_page.h"

#include "chat_service.h"
#include "market_cards.h"
#include "market_dialogs.h"
#include "product_sheet.h"
#include "ui/api_error.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/icon_loader.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
constexpr int kMarketColumnWidth = 720;

// A scrolling column of cards (or the empty hint) for one tab.
QScrollArea *cardList(const QString &key, const QList<QWidget *> &cards, const QString &empty,
                      Icon icon)
{
    auto *area = new QScrollArea();
    // Both callers pass an empty key; _redraw gives the area its object name later, when it knows
    // which tab the list belongs to.
    area->setObjectName(key);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget();
    auto *middle = new QHBoxLayout(content);
    middle->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget();
    // A maximum instead of a fixed width: the column shrinks with a narrow window, and in a wider
    // one the layout centres it in the spare space.
    column->setMaximumWidth(kMarketColumnWidth);
    middle->addWidget(column);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(12, 6, 12, 80);
    rows->setSpacing(10);
    if (cards.isEmpty()) {
        rows->addSpacing(114);
        auto *image = new QLabel();
        image->setPixmap(IconLoader::icon(icon, theme::kHintIcon).pixmap(52, 52));
        image->setAlignment(Qt::AlignCenter);
        auto *text = new QLabel(empty);
        text->setObjectName(QStringLiteral("empty-hint-text"));
        text->setAlignment(Qt::AlignCenter);
        theme::setRole(text, "secondary");
        QFont f = text->font();
        f.setPixelSize(13);
        text->setFont(f);
        rows->addWidget(image);
        rows->addWidget(text);
    }
    for (QWidget *card : cards)
        rows->addWidget(card);
    // The stretch takes up the spare height, so a few cards stay at the top instead of spreading
    // over the viewport.
    rows->addStretch(1);
    area->setWidget(content);
    return area;
}
} // namespace

MarketPage::MarketPage(ChatService &chat, QWidget *parent)
    : QWidget(parent), _chat(chat), _scaffold(new BizScaffold(QStringLiteral("集市"))),
      _stack(new QStackedWidget()), _errorStrip(new QLabel()), _tabs(new QTabBar()),
      _pages(new QStackedWidget())
{
    setObjectName(QStringLiteral("market-page"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scaffold);

    auto *loading = new QWidget();
    loading->setObjectName(QStringLiteral("market-loading"));
    auto *centre = new QVBoxLayout(loading);
    centre->addStretch(1);
    centre->addWidget(new Spinner(28, theme::kBrandGreen), 0, Qt::AlignCenter);
    centre->addStretch(1);
    // The spinner becomes page 0 of _stack and the tabs with their lists become page 1. _redraw
    // selects them by these numbers, so the order of the two addWidget calls on _stack matters.
    _stack->addWidget(loading);

    auto *main = new QWidget();
    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _errorStrip->setObjectName(QStringLiteral("market-error"));
    _errorStrip->setWordWrap(true);
    _errorStrip->setStyleSheet(QStringLiteral("background: #FDECEA; color: %1; padding: 8px 16px;")
                                   .arg(theme::kError.name()));
    column->addWidget(_errorStrip);
    _tabs->setObjectName(QStringLiteral("market-tabs"));
    _tabs->setExpanding(true);
    _tabs->setDrawBase(false);
    for (const char *name : {"逛街", "我的商品", "买到的", "卖出的"})
        _tabs->addTab(QString::fromUtf8(name));
    _tabs->setStyleSheet(
        QStringLiteral(
            "QTabBar { background: white; } QTabBar::tab { padding: 10px 8px; border: none; "
            "border-bottom: 2px solid transparent; color: #555; background: white; } "
            "QTabBar::tab:selected { color: %1; border-bottom: 2px solid %1; font-weight: bold; }")
            .arg(theme::kBrandGreen.name()));
    column->addWidget(_tabs);
    column->addWidget(_pages, 1);
    // One empty placeholder per tab, so that _redraw finds a page to replace at each index from
    // the first time it builds the lists.
    for (int i = 0; i < 4; ++i)
        _pages->addWidget(new QWidget());
    // From here on the tab bar decides which page shows; _redraw also reads the selected tab back
    // from it and not from _pages.
    connect(_tabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    _stack->addWidget(main);
    _scaffold->setBody(_stack);
    _scaffold->setRefreshAction([this] { return _load(); });

    auto *publish =
        new QPushButton(IconLoader::icon(Icon::Plus, Qt::white), QStringLiteral("发布商品"));
    publish->setObjectName(QStringLiteral("market-publish"));
    theme::setFloating(publish);
    connect(publish, &QPushButton::clicked, this,
            [this] { runDetached(_publish(), QStringLiteral("product publish failed: ")); });
    _scaffold->setFloatingButton(publish);

    // _loading starts as true, so this call only hides the error strip and selects the spinner.
    // The lists are built when _load ends.
    _redraw();
    runDetached(_load(), QStringLiteral("market load failed: "));
}

QString MarketPage::_token() const
{
    return _chat.session().accessToken;
}

// Decides what the product sheet offers: the shelf switch for the user's own product, buying for
// anyone else's.
bool MarketPage::_isMine(const BizProduct &product) const
{
    return product.sellerId == _chat.session().userId;
}

int MarketPage::currentTab() const
{
    return _tabs->currentIndex();
}

void MarketPage::setCurrentTab(int tab)
{
    // Going through the tab bar moves the highlighted tab and, by its currentChanged signal, the
    // visible page together.
    _tabs->setCurrentIndex(tab);
}

QCoro::Task<void> MarketPage::_load()
{
    QPointer<MarketPage> self(this);
    // The old error disappears at once, but _loading is left alone. A refresh therefore keeps the
    // present lists on screen while it waits, and only the first load shows the spinner.
    _error.reset();
    _redraw();
    BizApi &biz = _chat.biz();
    const QString token = _token();
    // The four requests run at once; all must succeed for the lists to change.
    auto products = biz.products(token);
    auto mine = biz.products(token, true);
    auto bought = biz.orders(token);
    auto sold = biz.orders(token, true);
    // Each task is awaited in its own try block, so a failed request does not skip the wait for
    // the others. The first exception in this order is kept: if mine and sold both fail, failure
    // holds the one from mine.
    std::exception_ptr failure;
    QList<BizProduct> allProducts, myProducts;
    QList<BizOrder> boughtOrders, soldOrders;
    try {
        allProducts = co_await std::move(products);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        myProducts = co_await std::move(mine);
    } catch (...) {
        failure = failure ? failure : std::current_exception();
    }
    try {
        boughtOrders = co_await std::move(bought);
    } catch (...) {
        failure = failure ? failure : std::current_exception();
    }
    try {
        soldOrders = co_await std::move(sold);
    } catch (...) {
        failure = failure ? failure : std::current_exception();
    }
    // Between the first wait and this point the coroutine writes only its own locals, so a single
    // test is enough before the members are touched.
    if (!self)
        co_return;
    _loading = false;
    // A failure leaves all four lists as they were, so products and orders from different loads
    // are not mixed. The lists stay below the error strip.
    if (failure) {
        _error = apiError(failure);
    } else {
        _products = std::move(allProducts);
        _mine = std::move(myProducts);
        _bought = std::move(boughtOrders);
        _sold = std::move(soldOrders);
    }
    _redraw();
}

// Opens the sheet and carries out its button. The product is taken by value because the coroutine
// outlives the call, and a reload during a wait can delete the card it came from.
QCoro::Task<void> MarketPage::_showProduct(BizProduct product)
{
    QPointer<MarketPage> self(this);
    const bool mine = _isMine(product);
    const bool pressed = co_await ProductSheet::open(this, product, mine);
    if (!self || !pressed)
        co_return;
    if (!mine) {
        co_await _buy(product);
        co_return;
    }
    // Status 0 means on the shelf. A product at 0 is sent 1 and the toast says it was taken down;
    // one at 1 is sent 0 and the toast says it is back.
    const bool takingOff = product.status == 0;
    try {
        co_await _chat.biz().setProductStatus(_token(), product.id, takingOff ? 1 : 0);
        if (!self)
            co_return;
        // _load puts a failed request into the error strip instead of throwing it, so the toast
        // after it speaks only of the status change, which has already succeeded.
        co_await _load();
        if (self)
            toast(this, takingOff ? QStringLiteral("已下架") : QStringLiteral("已上架"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Asks for quantity and delivery details, checks them, then places the order. A dismissed dialog
// ends it without a message.
QCoro::Task<void> MarketPage::_buy(BizProduct product)
{
    QPointer<MarketPage> self(this);
    const std::optional<market::PurchaseInput> input = co_await market::askPurchase(this);
    if (!self || !input)
        co_return;
    // quantityOf gives 0 for text that is not an integer, so "abc", "0" and "-2" all lead to the
    // same hint and nothing is sent.
    const qint64 quantity = market::quantityOf(input->quantity);
    const QString delivery = input->delivery.trimmed();
    if (quantity <= 0 || delivery.isEmpty()) {
        toast(this, QStringLiteral("请填写数量与收货信息"));
        co_return;
    }
    try {
        co_await _chat.biz().buy(_token(), product.id, quantity, delivery);
        if (!self)
            co_return;
        toast(this, QStringLiteral("下单成功，等待卖家发货"));
        // The tab changes first, so the buyer is already looking at the purchases while _load
        // fetches the new order. _redraw keeps the selected tab.
        setCurrentTab(Bought);
        co_await _load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

QCoro::Task<void> MarketPage::_publish()
{
    QPointer<MarketPage> self(this);
    const std::optional<market::ProductInput> input = co_await market::askProduct(this, 3);
    if (!self || !input)
        co_return;
    const QString name = input->name.trimmed();
    // A price that rounds to zero cents is refused together with unreadable ones: "0.004" is 0.4
    // cents, becomes 0 and fails the test below.
    const qint64 cents = market::priceCentsOf(input->price);
    const qint64 stock = market::stockOf(input->stock);
    if (name.isEmpty() || cents <= 0 || stock <= 0) {
        toast(this, QStringLiteral("请填写名称、价格和库存"));
        co_return;
    }
    try {
        co_await _chat.biz().createProduct(_token(), name, input->description.trimmed(), cents,
                                           stock);
        if (!self)
            co_return;
        toast(this, QStringLiteral("已发布"));
        co_await _load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Runs one of the actions from market::orderActions after a confirmation. The word goes to the
// server, while the label is what the user reads in the dialog and in the toast. Both parameters
// are copies, so they stay valid when a reload replaces the cards.
QCoro::Task<void> MarketPage::_orderAction(BizOrder order, market::OrderAction action)
{
    QPointer<MarketPage> self(this);
    const bool sure =
        co_await confirmAction(this, action.label, QStringLiteral("订单：") + order.productTitle);
    if (!self || !sure)
        co_return;
    try {
        co_await _chat.biz().orderAction(_token(), order.id, action.word);
        if (!self)
            co_return;
        toast(this, action.label + QStringLiteral("成功"));
        co_await _load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// icon carries the number of an Icon value, which is cast back for cardList. It matters only when
// products is empty, as does the empty text.
QWidget *MarketPage::_productList(const QList<BizProduct> &products, const QString &empty, int icon)
{
    QList<QWidget *> cards;
    for (const BizProduct &product : products)
        cards.append(new ProductCard(product, [this](const BizProduct &p) {
            runDetached(_showProduct(p), QStringLiteral("product sheet failed: "));
        }));
    return cardList(QString(), cards, empty, Icon(icon));
}

QWidget *MarketPage::_orderList(const QList<BizOrder> &orders, bool sold, const QString &empty,
                                int icon)
{
    QList<QWidget *> cards;
    for (const BizOrder &order : orders)
        cards.append(
            new OrderCard(order, sold, [this](const BizOrder &o, const market::OrderAction &a) {
                runDetached(_orderAction(o, a), QStringLiteral("order action failed: "));
            }));
    return cardList(QString(), cards, empty, Icon(icon));
}

// Brings the widgets in line with _loading, _error and the four lists. Pages are not updated in
// place but built anew, so a list's scroll position is lost on each redraw after the first load.
void MarketPage::_redraw()
{
    _stack->setCurrentIndex(_loading ? 0 : 1);
    _errorStrip->setVisible(_error.has_value());
    _errorStrip->setText(_error.value_or(QString()));
    if (_loading)
        return;
    // The order must match the Tab enum, the tab labels and keys below, since all of them are
    // joined by index alone.
    const QList<QWidget *> pages = {
        _productList(_products, QStringLiteral("集市暂无商品，发布第一件吧"),
                     int(Icon::Storefront)),
        _productList(_mine, QStringLiteral("你还没有发布商品"), int(Icon::ShoppingBag)),
        _orderList(_bought, false, QStringLiteral("还没有购买订单"), int(Icon::Receipt)),
        _orderList(_sold, true, QStringLiteral("还没有卖出订单"), int(Icon::Receipt)),
    };
    const int current = _tabs->currentIndex();
    for (int i = 0; i < pages.size(); ++i) {
        static const char *const keys[] = {"market-list-browse", "market-list-mine",
                                           "market-list-bought", "market-list-sold"};
        pages[i]->setObjectName(QString::fromLatin1(keys[i]));
        QWidget *old = _pages->widget(i);
        // Inserting at i pushes the old page to i + 1, and removing that one moves the later pages
        // back, so page numbers still match the tabs. removeWidget only detaches a page, so it has
        // to be deleted separately.
        _pages->insertWidget(i, pages[i]);
        _pages->removeWidget(old);
        old->deleteLater();
    }
    // Inserting and removing pages shifts the stack's own current index, so the page of the
    // selected tab is chosen again.
    _pages->setCurrentIndex(current);
    _scaffold->setRefreshAction([this] { return _load(); });
}

} // namespace wexa
