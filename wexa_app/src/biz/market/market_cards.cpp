/*
 * Builds the two card widgets of the market, one for a product and one for an order. Both lay out
 * their labels once in the constructor and have no way to update, so changed data needs a new
 * card. They contact no server themselves: user input is passed on through a callback together
 * with the record shown. The product card reacts as a whole to mouse and keyboard, while the order
 * card reacts only through its action buttons.
 */
#include "market_cards.h"

#include "ui/display_text.h"
#include "ui/elided_label.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
const QColor kPriceRed{0xE5, 0x39, 0x35};

// Gives a card its object name and themed look. A QWidget subclass does not paint a style sheet
// background by itself, hence the WA_StyledBackground attribute.
void asCard(QWidget *card, const char *key)
{
    card->setObjectName(QString::fromLatin1(key));
    theme::setRole(card, "card");
    card->setAttribute(Qt::WA_StyledBackground);
}

// font() returns a copy, so the changed size takes effect only through setFont().
QLabel *smallGrey(const QString &text)
{
    auto *label = new QLabel(text);
    theme::setRole(label, "secondary");
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    return label;
}

} // namespace

// The product is moved into _product first, so the body must read the member; the parameter is
// left in a moved-from state.
ProductCard::ProductCard(BizProduct product, std::function<void(const BizProduct &)> onOpen,
                         QWidget *parent)
    : QWidget(parent), _product(std::move(product)), _onOpen(std::move(onOpen))
{
    asCard(this, "product-card");
    setProperty("productId", _product.id);
    setCursor(Qt::PointingHandCursor);
    // Lets the card take focus by Tab or click; without focus keyPressEvent() would never be
    // reached.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(_product.title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 14, 12);
    row->setSpacing(12);
    auto *square = new QLabel();
    square->setFixedSize(52, 52);
    square->setAlignment(Qt::AlignCenter);
    square->setStyleSheet(QStringLiteral("background: #FFF1E0; border-radius: 8px;"));
    square->setPixmap(IconLoader::icon(Icon::ShoppingBag, QColor(0xE0, 0x8A, 0x1E)).pixmap(26, 26));
    row->addWidget(square, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout();
    column->setSpacing(4);
    // Elided so that a long title is cut to the available width.
    auto *title = new ElidedLabel(_product.title);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);
    auto *description = new ElidedLabel(_product.description.isEmpty() ? QStringLiteral("暂无描述")
                                                                       : _product.description);
    theme::setRole(description, "secondary");
    column->addWidget(description);
    auto *bottom = new QHBoxLayout();
    auto *price = new QLabel(yuan(_product.priceCents));
    price->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(kPriceRed.name()));
    bottom->addWidget(price);
    bottom->addStretch(1);
    bottom->addWidget(smallGrey(
        QStringLiteral("库存 %1 · Wexa号 %2").arg(_product.stock).arg(_product.sellerWexaNo)));
    column->addLayout(bottom);
    row->addLayout(column, 1);
}

// Acts on release rather than press, and only if the pointer is still inside the card, so dragging
// off it cancels the click. An empty callback is tolerated.
void ProductCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        _onOpen)
        _onOpen(_product);
}

void ProductCard::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
         event->key() == Qt::Key_Space) &&
        _onOpen) {
        _onOpen(_product);
        return;
    }
    // Other keys, and the activation keys when no callback is set, go to the base class, which
    // leaves them unhandled so that a parent can react, for example to Escape.
    QWidget::keyPressEvent(event);
}

// The flag sold tells which side the user is on: true names the buyer as the other party, false
// the seller. It also selects the actions offered. The card keeps no members; whatever the buttons
// need later is copied into their handlers.
OrderCard::OrderCard(BizOrder order, bool sold,
                     std::function<void(const BizOrder &, const market::OrderAction &)> onAction,
                     QWidget *parent)
    : QWidget(parent)
{
    asCard(this, "order-card");
    setProperty("orderId", order.id);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(5);

    auto *head = new QHBoxLayout();
    auto *title = new ElidedLabel(order.productTitle);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    // The stretch gives spare width to the title, so the badge stays at its own size on the right.
    head->addWidget(title, 1);
    auto *badge = new QLabel(market::orderStatusLabel(order.status));
    badge->setObjectName(QStringLiteral("order-status"));
    // Status 3 alone gets the grey badge; every other status is green.
    const bool grey = order.status == 3;
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 4px; "
                                        "padding: 1px 6px; font-size: 11px;")
                             .arg(grey ? QStringLiteral("#EEEEEE") : QStringLiteral("#E3F7EC"),
                                  // Small text: the theme's readable grey and green.
                                  grey ? theme::kSecondaryText.name() : theme::kGreenText.name()));
    head->addWidget(badge);
    column->addLayout(head);

    const QString party = sold ? QStringLiteral("买家 Wexa号 %1").arg(order.buyerWexaNo)
                               : QStringLiteral("卖家 Wexa号 %1").arg(order.sellerWexaNo);
    column->addWidget(new QLabel(yuan(order.amountCents) +
                                 QStringLiteral(" × %1 · ").arg(order.quantity) + party));
    if (!order.address.isEmpty()) {
        auto *address = new QLabel(QStringLiteral("收货：") + order.address);
        // The address is free text, so it is shown literally instead of being checked for markup.
        address->setTextFormat(Qt::PlainText);
        address->setWordWrap(true);
        column->addWidget(address);
    }
    column->addWidget(smallGrey(dateText(order.createdAt)));

    // Status and side together decide the actions. An empty list adds no button row at all, which
    // avoids a blank gap at the bottom.
    const QList<market::OrderAction> actions = market::orderActions(order.status, sold);
    if (!actions.isEmpty()) {
        auto *buttons = new QHBoxLayout();
        buttons->addStretch(1);
        for (const market::OrderAction &action : actions) {
            auto *button = new QPushButton(action.label);
            // Built from the action's word, not its visible label, so lookups by name do not
            // depend on the displayed text.
            button->setObjectName(QStringLiteral("order-") + action.word);
            button->setCursor(Qt::PointingHandCursor);
            theme::setRole(button, action.filled ? "primary" : "text");
            // Captures copies because the parameters and the loop variable are gone by the time a
            // button is clicked.
            connect(button, &QPushButton::clicked, this, [onAction, order, action] {
                if (onAction)
                    onAction(order, action);
            });
            buttons->addWidget(button);
        }
        column->addLayout(buttons);
    }
}

} // namespace wexa
