/*
 * Shows a product's details in a panel over a dimmed window and reports whether its action button
 * was pressed. open creates the sheet and waits on a promise; button, Escape and a press outside
 * the panel all end in _finish, which emits finished and so fulfils the promise. The sheet only
 * reports the choice, and the caller carries out the purchase or status change. While open, it
 * follows the window's size through an event filter.
 */
#include "product_sheet.h"

#include "ui/display_text.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"

#include <QCoro/QCoroFuture>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace wexa
{

namespace
{
const QColor kSheetPriceRed{0xE5, 0x39, 0x35};
const QColor kIconSquare{0xFF, 0xF1, 0xE0};

QLabel *iconSquare(Icon icon, int side)
{
    auto *square = new QLabel();
    square->setFixedSize(side, side);
    square->setAlignment(Qt::AlignCenter);
    square->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 10px;").arg(kIconSquare.name()));
    // The icon takes half the side, so a square of 56 holds a 28 pixel icon.
    square->setPixmap(IconLoader::icon(icon, QColor(0xE0, 0x8A, 0x1E)).pixmap(side / 2, side / 2));
    return square;
}
} // namespace

// Status matters only for the user's own product: 0 offers to take it down, any other value to put
// it back.
QString ProductSheet::actionText(const BizProduct &product, bool mine)
{
    if (!mine)
        return QStringLiteral("立即购买");
    return product.status == 0 ? QStringLiteral("下架商品") : QStringLiteral("重新上架");
}

ProductSheet::ProductSheet(QWidget *window, const BizProduct &product, bool mine)
    : QWidget(window), _panel(new QFrame(this))
{
    setObjectName(QStringLiteral("product-sheet"));
    setFocusPolicy(Qt::StrongFocus);
    _panel->setObjectName(QStringLiteral("product-sheet-panel"));
    _panel->setStyleSheet(SheetPlacement::panelStyle(QStringLiteral("product-sheet-panel"), 14));
    _placement = std::make_unique<SheetPlacement>(_panel, [this] { _finish(false); });
    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(10);

    auto *handle = new QFrame();
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #D0D0D0; border-radius: 2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto *head = new QHBoxLayout();
    head->setSpacing(12);
    head->addWidget(iconSquare(Icon::ShoppingBag, 56));
    auto *title = new QLabel(product.title);
    title->setWordWrap(true);
    theme::setRole(title, "title");
    head->addWidget(title, 1);
    column->addLayout(head);

    // A seller without a shop name is labelled as an individual seller.
    const QString shop = product.shopName.isEmpty() ? QStringLiteral("个人卖家") : product.shopName;
    auto *seller = new QLabel(shop + QStringLiteral(" · Wexa号 %1").arg(product.sellerWexaNo));
    theme::setRole(seller, "secondary");
    column->addWidget(seller);

    auto *price = new QLabel(yuan(product.priceCents));
    price->setObjectName(QStringLiteral("product-sheet-price"));
    QFont big = price->font();
    big.setPixelSize(24);
    big.setBold(true);
    price->setFont(big);
    price->setStyleSheet(QStringLiteral("color: %1;").arg(kSheetPriceRed.name()));
    column->addWidget(price);

    auto *stock = new QLabel(QStringLiteral("库存 %1 件").arg(product.stock));
    column->addWidget(stock);
    if (!product.description.isEmpty()) {
        auto *description = new QLabel(product.description);
        description->setWordWrap(true);
        description->setTextFormat(Qt::PlainText);
        column->addWidget(description);
    }

    auto *action = new QPushButton(actionText(product, mine));
    action->setObjectName(QStringLiteral("product-sheet-action"));
    action->setCursor(Qt::PointingHandCursor);
    // An own product's shelf switch is outlined when it puts the product back.
    if (!mine || product.status == 0)
        theme::setRole(action, "primary");
    column->addSpacing(6);
    column->addWidget(action);
    connect(action, &QPushButton::clicked, this, [this] { _finish(true); });

    // The sheet is a plain child widget outside any layout, so it has to watch the window to learn
    // of a resize.
    window->installEventFilter(this);
    _place();
    show();
    raise();
    // Without the focus, key presses would go to another widget and Escape would not reach
    // keyPressEvent.
    setFocus();
}

// Completes with true only if the action button was pressed; dismissal, a null context and a sheet
// destroyed early all give false. The product is a copy held by the coroutine.
QCoro::Task<bool> ProductSheet::open(QWidget *context, BizProduct product, bool mine)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window)
        co_return false;
    // Shared, since QPromise cannot be copied and the finish lambda is copied into two connections
    // that may outlive each other.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto finish = [promise](bool pressed) {
        // Both signals normally arrive, finished first and destroyed after the deletion below.
        // Only the first may set the result.
        if (promise->future().isFinished())
            return;
        promise->addResult(pressed);
        promise->finish();
    };
    auto *sheet = new ProductSheet(window, product, mine);
    QObject::connect(sheet, &ProductSheet::finished, sheet, finish);
    // If the window is deleted with the sheet still open, finished is not emitted. This connection
    // then ends the wait with false, so the caller is not left suspended.
    QObject::connect(sheet, &QObject::destroyed, [finish] { finish(false); });
    const QPointer<ProductSheet> alive(sheet);
    const bool pressed = co_await promise->future();
    // _finish merely hides the sheet, so it is deleted here, unless it went away together with its
    // window.
    if (alive)
        alive->deleteLater();
    co_return pressed;
}

// Covers the whole window and sets the panel's width before placing it. Runs once before the sheet
// is shown and again on each window resize.
void ProductSheet::_place()
{
    QWidget *window = parentWidget();
    setGeometry(window->rect());
    // The wide form keeps a margin on both sides; the width decides the wrapped texts' height.
    const bool wide = window->width() >= theme::kWideWidth;
    const int width = std::min(kMaxWidth, window->width() - (wide ? 48 : 0));
    _panel->setFixedWidth(width);
    _placement->place(rect(), width);
}

void ProductSheet::_finish(bool pressed)
{
    // The first outcome counts: a press outside after the button, for example, emits nothing more.
    if (_done)
        return;
    _done = true;
    hide();
    Q_EMIT finished(pressed);
}

void ProductSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 90));
}

void ProductSheet::mousePressEvent(QMouseEvent *event)
{
    // A press on a blank part of the panel can propagate to this widget, so the position is tested
    // and only the area around the panel dismisses the sheet.
    if (!_panel->geometry().contains(event->position().toPoint()))
        _finish(false);
}

void ProductSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        _finish(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ProductSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place();
    // The event is only observed and goes on through the base class, so the window still handles
    // its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace wexa
