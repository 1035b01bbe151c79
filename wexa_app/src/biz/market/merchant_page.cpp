/*
 * Builds the seller's page: a form to open a shop when the server reports none, otherwise the shop
 * card with the seller's products. _load asks for the merchant first and for products only if
 * there is one, then _redraw builds the matching content from the stored result. Opening a shop,
 * publishing and toggling a product each send one request and then call _load, so the page shows
 * what the server holds. The coroutines test a QPointer after waiting, because the page may be
 * gone by then.
 */
#include "merchant_page.h"

#include "biz/kit/load_failed_view.h"
#include "chat_service.h"
#include "market_dialogs.h"
#include "market_rules.h"
#include "ui/api_error.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/icon_loader.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
constexpr int kMerchantColumnWidth = 560;

QLabel *iconLabel(Icon icon, int side, const QColor &color)
{
    auto *label = new QLabel();
    label->setPixmap(IconLoader::icon(icon, color).pixmap(side, side));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Wraps a column in a scroll area. The layout centres the column once the window is wider than its
// maximum width.
QScrollArea *centredColumn(QWidget *column)
{
    auto *area = new QScrollArea();
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget();
    auto *middle = new QHBoxLayout(content);
    middle->setContentsMargins(0, 0, 0, 0);
    column->setMaximumWidth(kMerchantColumnWidth);
    middle->addWidget(column);
    area->setWidget(content);
    return area;
}
} // namespace

MerchantPage::MerchantPage(ChatService &chat, QWidget *parent)
    : QWidget(parent), _chat(chat), _scaffold(new BizScaffold(QStringLiteral("商家中心"))),
      _stack(new QStackedWidget()), _failedView(new LoadFailedView()),
      _publishButton(
          new QPushButton(IconLoader::icon(Icon::Plus, Qt::white), QStringLiteral("发布商品")))
{
    setObjectName(QStringLiteral("merchant-page"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scaffold);

    auto *loading = new QWidget();
    loading->setObjectName(QStringLiteral("merchant-loading"));
    auto *centre = new QVBoxLayout(loading);
    centre->addStretch(1);
    centre->addWidget(new Spinner(28, theme::kBrandGreen), 0, Qt::AlignCenter);
    centre->addStretch(1);
    // The order of these three pages is fixed: _redraw uses 0 for the spinner and 1 for the
    // content it replaces. The empty widget at 1 is there so that the first replacement has
    // something to remove.
    _stack->addWidget(loading);
    _stack->addWidget(new QWidget());
    _stack->addWidget(_failedView);
    connect(_failedView, &LoadFailedView::retry, this, [this] {
        // _load does not set _loading itself, so it is set here to bring the spinner back in place
        // of the failure view. A plain refresh skips this and leaves the present content visible.
        _loading = true;
        _redraw();
        runDetached(_load(), QStringLiteral("merchant load failed: "));
    });
    _scaffold->setBody(_stack);
    _scaffold->setRefreshAction([this] { return _load(); });

    _publishButton->setObjectName(QStringLiteral("merchant-publish"));
    theme::setFloating(_publishButton);
    connect(_publishButton, &QPushButton::clicked, this,
            [this] { runDetached(_publish(), QStringLiteral("product publish failed: ")); });
    _scaffold->setFloatingButton(_publishButton);
    // _load redraws only once its requests have ended, so the spinner must be selected before it
    // starts.
    _redraw();
    runDetached(_load(), QStringLiteral("merchant load failed: "));
}

QString MerchantPage::_token() const
{
    return _chat.session().accessToken;
}

// Loads the merchant and, if there is one, its products. An empty merchant is a valid answer
// meaning that no shop exists; a failed request throws and is handled apart from it.
QCoro::Task<void> MerchantPage::_load()
{
    QPointer<MerchantPage> self(this);
    try {
        std::optional<BizMerchant> merchant = co_await _chat.biz().merchant(_token());
        if (!self)
            co_return;
        QList<BizProduct> products;
        if (merchant) {
            products = co_await _chat.biz().products(_token(), true);
            if (!self)
                co_return;
        }
        // Members are written only after both requests have succeeded. If the product request
        // fails, the earlier merchant and products stay together.
        _merchant = std::move(merchant);
        _products = std::move(products);
        _loading = false;
        // Set on the first success and not cleared again. From then on a failure has known content
        // to fall back on.
        _hasLoaded = true;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _loading = false;
        // Not knowing whether there is a shop is not having none.
        if (!_hasLoaded) {
            // _redraw would find _merchant empty and build the form for opening a shop, so the
            // failure view is selected directly and the coroutine ends before reaching it.
            _failedView->setText(apiError(e));
            _publishButton->hide();
            _stack->setCurrentWidget(_failedView);
            co_return;
        }
        // After an earlier success the failure is only a toast, and the _redraw below rebuilds the
        // page from the values already held.
        toast(this, apiError(e));
    }
    _redraw();
}

QCoro::Task<void> MerchantPage::_openShop()
{
    QPointer<MerchantPage> self(this);
    // _shopName is null while the shop is shown, which counts as an empty name here. The text is
    // copied before any wait, since a redraw deletes the field.
    const QString name = _shopName ? _shopName->text().trimmed() : QString();
    if (name.isEmpty()) {
        toast(this, QStringLiteral("请输入店铺名称"));
        co_return;
    }
    // A refused application only shows a toast and does not redraw, so the typed name stays in the
    // field for another try.
    try {
        co_await _chat.biz().applyMerchant(_token(), name);
        if (!self)
            co_return;
        co_await _load();
        if (self)
            toast(this, QStringLiteral("店铺已开通"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Flips the shelf state: status 0 is sent as 1, any other status as 0. Success has no toast; the
// reload shows it through the button's new label.
QCoro::Task<void> MerchantPage::_toggle(BizProduct product)
{
    QPointer<MerchantPage> self(this);
    try {
        co_await _chat.biz().setProductStatus(_token(), product.id, product.status == 0 ? 1 : 0);
        if (self)
            co_await _load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

QCoro::Task<void> MerchantPage::_publish()
{
    QPointer<MerchantPage> self(this);
    const std::optional<market::ProductInput> input = co_await market::askProduct(this, 2);
    if (!self || !input)
        co_return;
    // Input is checked here before sending. The parsers return 0 for unreadable text, so an empty
    // price, "abc" and "0" are all stopped by the same test.
    const QString name = input->name.trimmed();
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
        co_await _load();
        if (self)
            toast(this, QStringLiteral("已发布"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Builds the form and, as a side effect, points _shopName at its input field, which _openShop
// reads.
QWidget *MerchantPage::_buildApply()
{
    auto *column = new QWidget();
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(32, 60, 32, 24);
    rows->setSpacing(12);
    rows->addWidget(iconLabel(Icon::Storefront, 64, theme::kBrandGreen));
    auto *title = new QLabel(QStringLiteral("开通你的 Wexa 店铺"));
    theme::setRole(title, "title");
    title->setAlignment(Qt::AlignCenter);
    rows->addWidget(title);
    auto *hint = new QLabel(QStringLiteral("开店后可在集市发布商品"));
    theme::setRole(hint, "secondary");
    hint->setAlignment(Qt::AlignCenter);
    rows->addWidget(hint);
    rows->addSpacing(8);
    _shopName = new QLineEdit();
    _shopName->setObjectName(QStringLiteral("merchant-shop-name"));
    _shopName->setPlaceholderText(QStringLiteral("店铺名称"));
    _shopName->setAccessibleName(QStringLiteral("店铺名称"));
    _shopName->setMaxLength(30);
    rows->addWidget(_shopName);
    auto *open = new QPushButton(QStringLiteral("开通店铺"));
    open->setObjectName(QStringLiteral("merchant-open"));
    theme::setRole(open, "primary");
    open->setCursor(Qt::PointingHandCursor);
    connect(open, &QPushButton::clicked, this,
            [this] { runDetached(_openShop(), QStringLiteral("open shop failed: ")); });
    // Enter in the field clicks the button, so keyboard and mouse take the same path into
    // _openShop.
    connect(_shopName, &QLineEdit::returnPressed, open, &QPushButton::click);
    rows->addWidget(open);
    rows->addStretch(1);
    return centredColumn(column);
}

// Needs _merchant to hold a value, because it is dereferenced without a test; _redraw calls it
// only in that case.
QWidget *MerchantPage::_buildShop()
{
    auto *column = new QWidget();
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 6, 0, 80);
    rows->setSpacing(0);

    auto *shop = new SectionCard();
    shop->setObjectName(QStringLiteral("merchant-card"));
    auto *line = new QHBoxLayout();
    line->setSpacing(12);
    line->addWidget(iconLabel(Icon::Storefront, 40, theme::kBrandGreen));
    auto *names = new QVBoxLayout();
    auto *name = new QLabel(_merchant->shopName);
    theme::setRole(name, "title");
    names->addWidget(name);
    auto *number = new QLabel(QStringLiteral("店铺 Wexa号 %1").arg(_merchant->wexaNo));
    theme::setRole(number, "secondary");
    names->addWidget(number);
    line->addLayout(names, 1);
    auto *chip = new QLabel(QStringLiteral("营业中"));
    chip->setStyleSheet(QStringLiteral("background: #E3F7EC; color: %1; border-radius: 10px; "
                                       "padding: 2px 10px; font-size: 12px;")
                            .arg(theme::kGreenText.name()));
    line->addWidget(chip, 0, Qt::AlignTop);
    shop->cardLayout()->addLayout(line);
    rows->addWidget(shop);

    auto *heading = new QLabel(QStringLiteral("我的商品"));
    QFont semi = heading->font();
    semi.setWeight(QFont::DemiBold);
    heading->setFont(semi);
    heading->setContentsMargins(24, 14, 24, 4);
    rows->addWidget(heading);

    if (_products.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("还没有商品，点右下角发布"));
        theme::setRole(none, "secondary");
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(0, 24, 0, 0);
        rows->addWidget(none);
    }
    // as_const keeps the loop from detaching the implicitly shared list, which would copy it if
    // another holder exists.
    for (const BizProduct &product : std::as_const(_products)) {
        auto *card = new SectionCard();
        card->setObjectName(QStringLiteral("merchant-product"));
        // The cards share one object name, so the id is what tells them apart from outside.
        card->setProperty("productId", product.id);
        auto *row = new QHBoxLayout();
        auto *texts = new QVBoxLayout();
        auto *title = new QLabel(product.title);
        // Shows a title that resembles markup as typed, where QLabel would otherwise detect rich
        // text by itself.
        title->setTextFormat(Qt::PlainText);
        texts->addWidget(title);
        // The price is stored in cents: 1999 becomes "19.99" and 500 becomes "5.00".
        auto *detail = new QLabel(QStringLiteral("¥%1 · 库存 %2")
                                      .arg(QString::number(product.priceCents / 100.0, 'f', 2))
                                      .arg(product.stock));
        theme::setRole(detail, "secondary");
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        auto *toggle =
            new QPushButton(product.status == 0 ? QStringLiteral("下架") : QStringLiteral("上架"));
        toggle->setObjectName(QStringLiteral("merchant-toggle"));
        theme::setRole(toggle, "text");
        toggle->setCursor(Qt::PointingHandCursor);
        // Captures its own copy of the product, as a later load replaces _products while this
        // button may still exist.
        connect(toggle, &QPushButton::clicked, this, [this, product] {
            runDetached(_toggle(product), QStringLiteral("shelf toggle failed: "));
        });
        row->addWidget(toggle);
        card->cardLayout()->addLayout(row);
        rows->addWidget(card);
    }
    rows->addStretch(1);
    return centredColumn(column);
}

void MerchantPage::_redraw()
{
    // Publishing is offered only once a load has shown that there is a shop.
    _publishButton->setVisible(!_loading && _merchant.has_value());
    if (_loading) {
        _stack->setCurrentIndex(0);
        return;
    }
    // The field belongs to the page about to be deleted, so the pointer is cleared first.
    // _buildApply sets it again; with a shop it stays null.
    _shopName = nullptr;
    QWidget *next = _merchant ? _buildShop() : _buildApply();
    QWidget *old = _stack->widget(1);
    // The new page pushes the old one to 2 and the failure view to 3; removing the old one moves
    // the failure view back to 2. The detached page still has to be deleted.
    _stack->insertWidget(1, next);
    _stack->removeWidget(old);
    old->deleteLater();
    _stack->setCurrentIndex(1);
    _scaffold->setRefreshAction([this] { return _load(); });
}

} // namespace wexa
