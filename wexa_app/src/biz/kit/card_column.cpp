/*
 * Provides the widgets that list pages are built from: a scrolling column and factories for cards,
 * labels, badges, tabs and hints. CardColumn keeps its scroll area and swaps the whole inner
 * widget on each update, so callers build new item widgets for it. The factories return widgets
 * without a parent; the layout or owner they are added to takes them over.
 */
#include "card_column.h"

#include "ui/icon_loader.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
constexpr int kMaxColumnWidth = 720;
}

CardColumn::CardColumn(const QString &key, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(key);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setItems({});
}

// Items from the previous call are deleted, so callers must not keep pointers to them. The end
// space is read here, so setEndSpace() takes effect at the next call.
void CardColumn::setItems(const QList<QWidget *> &items)
{
    auto *content = new QWidget();
    auto *middle = new QHBoxLayout(content);
    middle->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget();
    // In an area 1000 wide the column stops at 720 and leaves 140 on each side.
    column->setMaximumWidth(kMaxColumnWidth);
    middle->addWidget(column);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(12, 8, 12, _endSpace);
    rows->setSpacing(10);
    for (QWidget *item : items)
        rows->addWidget(item);
    // Takes the spare height, so a few cards stay at the top instead of spreading out.
    rows->addStretch(1);
    // Read before the swap, because setWidget() starts the new content at the top; setValue()
    // limits the old position to the new range if the list got shorter.
    const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    delete takeWidget();
    setWidget(content);
    verticalScrollBar()->setValue(scroll);
}

// The hint follows lead and does not replace it: one lead item and no cards give two items.
void CardColumn::setCards(const QList<QWidget *> &cards, const QString &emptyText,
                          const QIcon &emptyIcon, const QList<QWidget *> &lead)
{
    QList<QWidget *> items = lead;
    if (cards.isEmpty())
        items << emptyListHint(emptyText, emptyIcon);
    items << cards;
    setItems(items);
}

QWidget *emptyListHint(const QString &text, const QIcon &icon)
{
    auto *box = new QWidget();
    box->setObjectName(QStringLiteral("empty-hint"));
    auto *column = new QVBoxLayout(box);
    // With the 8 above the rows in setItems() this makes 120 when the hint is the first item.
    column->setContentsMargins(0, 112, 0, 0);
    column->setSpacing(10);
    auto *image = new QLabel();
    image->setPixmap(icon.pixmap(52, 52));
    image->setAlignment(Qt::AlignCenter);
    auto *label = textLabel(text, 13, 400, theme::kSecondaryText);
    label->setObjectName(QStringLiteral("empty-hint-text"));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(image);
    column->addWidget(label);
    return box;
}

QWidget *bizCard(QVBoxLayout **layout, const QString &key)
{
    auto *card = new QFrame();
    if (!key.isEmpty())
        card->setObjectName(key);
    card->setAttribute(Qt::WA_StyledBackground);
    // The dot limits the rule to QFrame itself; without it the labels in the card, which derive
    // from QFrame, would get the background and the round corners too.
    card->setStyleSheet(QStringLiteral(".QFrame { background: white; border-radius: 10px; }"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    if (layout)
        *layout = column;
    return card;
}

QWidget *loadingView(const QString &key)
{
    auto *loading = new QWidget();
    loading->setObjectName(key);
    auto *centre = new QVBoxLayout(loading);
    centre->addStretch(1);
    centre->addWidget(new Spinner(28, theme::kBrandGreen), 0, Qt::AlignCenter);
    centre->addStretch(1);
    return loading;
}

QTabBar *bizTabs(const QString &key, const QStringList &names)
{
    auto *tabs = new QTabBar();
    tabs->setObjectName(key);
    tabs->setExpanding(true);
    tabs->setDrawBase(false);
    for (const QString &name : names)
        tabs->addTab(name);
    tabs->setStyleSheet(
        QStringLiteral(
            "QTabBar { background: white; } QTabBar::tab { padding: 10px 8px; border: none; "
            "border-bottom: 2px solid transparent; color: #555; background: white; } "
            "QTabBar::tab:selected { color: %1; border-bottom: 2px solid %1; font-weight: bold; }")
            .arg(theme::kBrandGreen.name()));
    return tabs;
}

QPushButton *floatingButton(const QString &key, const QIcon &icon, const QString &text)
{
    auto *button = new QPushButton(icon, text);
    button->setObjectName(key);
    theme::setFloating(button);
    return button;
}

QLabel *textLabel(const QString &text, int pixelSize, int weight, const QColor &color)
{
    auto *label = new QLabel(text);
    // Card texts are mostly other people's titles and fields.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    // HexArgb keeps a translucent colour translucent, as name() alone drops the alpha.
    if (color.isValid())
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

QLabel *badgeLabel(const QString &text, const QColor &color, bool filled)
{
    auto *label = textLabel(text, 11);
    // An alpha of 30 out of 255 gives a faint tint of the text colour: #2e7d32 becomes #1e2e7d32.
    QColor pale = color;
    pale.setAlpha(30);
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; "
                                        "padding: 1px 7px;")
                             .arg(filled ? QStringLiteral("white") : color.name(),
                                  filled ? color.name() : pale.name(QColor::HexArgb)));
    return label;
}

QWidget *infoNote(const QString &text, const QColor &background, const QColor &accent)
{
    auto *note = new QFrame();
    note->setAttribute(Qt::WA_StyledBackground);
    note->setStyleSheet(
        QStringLiteral(".QFrame { background: %1; border-radius: 10px; }").arg(background.name()));
    auto *row = new QHBoxLayout(note);
    row->setContentsMargins(12, 10, 12, 10);
    auto *icon = new QLabel();
    icon->setPixmap(IconLoader::icon(Icon::Info, accent).pixmap(18, 18));
    row->addWidget(icon, 0, Qt::AlignTop);
    // darker(130) divides the accent's brightness by 1.3, so the text is darker than the icon.
    auto *label = textLabel(text, 12, 400, accent.darker(130));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return note;
}

} // namespace wexa
