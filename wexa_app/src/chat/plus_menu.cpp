/*
 * Shows a menu as a child widget that covers its parent and holds a small panel of buttons. The
 * constructor builds and places everything, and open then shows it and sets the focus. A filter on
 * the parent places the menu again when the parent is resized. Choosing an entry, pressing Esc or
 * pressing outside the panel closes the menu, and closing deletes it.
 */
#include "plus_menu.h"

#include "ui/icon_loader.h"
#include "ui/overlay_layer.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace wexa
{

// The returned pointer is dead once the menu has closed, so callers should connect to it at once
// or guard it. The first button takes the focus, ready for the keyboard.
PlusMenu *PlusMenu::open(QWidget *anchor)
{
    auto *menu = new PlusMenu(overlayLayer(anchor), anchor);
    menu->show();
    menu->raise();
    menu->_panel->findChild<QPushButton *>()->setFocus();
    return menu;
}

int PlusMenu::panelLeft(int anchorRight, int windowWidth)
{
    // anchorRight is the last pixel inside the anchor, hence the + 1. For 395 in a window 400
    // wide, left is 164, the right margin caps it at 160, and 160 is returned. In a window 240
    // wide the cap is 0 and the left margin wins with 8.
    const int left = anchorRight + 1 - kPanelWidth;
    // Never past the right margin first, then never past the left one.
    return qMax(kMargin, qMin(left, windowWidth - kPanelWidth - kMargin));
}

PlusMenu::PlusMenu(QWidget *window, QWidget *anchor)
    : QWidget(window), _anchor(anchor), _panel(new QFrame(this))
{
    setObjectName(QStringLiteral("chat-plus-menu"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    _panel->setObjectName(QStringLiteral("chat-plus-panel"));
    _panel->setStyleSheet(
        QStringLiteral("QFrame#chat-plus-panel { background: white; border-radius: 8px; }"
                       "QPushButton { border: none; background: transparent; text-align: left;"
                       "  padding: 0 16px; font-size: 15px; color: #191919;"
                       "  min-height: 48px; max-height: 48px; border-radius: 0; }"
                       "QPushButton:hover, QPushButton:focus { background: #F2F2F2; }"));
    auto *layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(0);
    const QColor iconColor(0x19, 0x19, 0x19);
    const struct {
        Entry entry;
        const char *key;
        QString text;
        QIcon icon;
    } entries[] = {
        {Entry::createGroup, "chat-plus-group", QStringLiteral("发起群聊"),
         IconLoader::icon(Icon::GroupChat, iconColor)},
        {Entry::addFriend, "chat-plus-add-friend", QStringLiteral("添加好友"),
         IconLoader::icon(Icon::AddPerson, iconColor)},
        {Entry::scan, "chat-plus-scan", QStringLiteral("扫一扫"),
         IconLoader::icon(Icon::Scan, iconColor)},
        {Entry::payment, "chat-plus-payment", QStringLiteral("收付款"),
         IconLoader::icon(Icon::Payment, iconColor)},
    };
    for (const auto &item : entries) {
        auto *button = new QPushButton(item.icon, QStringLiteral("  ") + item.text, _panel);
        button->setObjectName(QString::fromLatin1(item.key));
        button->setAccessibleName(item.text);
        button->setIconSize(QSize(22, 22));
        button->setFixedHeight(48);
        button->setCursor(Qt::PointingHandCursor);
        // The lambda needs its own copy, since the entries array is gone when the constructor
        // returns.
        const Entry entry = item.entry;
        connect(button, &QPushButton::clicked, this, [this, entry] { _choose(entry); });
        layout->addWidget(button);
    }
    _panel->setFixedWidth(kPanelWidth);
    _panel->adjustSize();

    // The menu is not in a layout, so it has to watch the window to keep covering it.
    window->installEventFilter(this);
    _place();

    // Backdrop and panel fade in together.
    auto *effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(150);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The effect costs a repaint of the whole window per frame; drop it once opaque.
    connect(fade, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    fade->start();
}

void PlusMenu::_place()
{
    QWidget *window = parentWidget();
    setGeometry(window->rect());
    if (!_anchor)
        return;
    // mapTo requires the window to be an ancestor of the anchor.
    const QRect anchor(_anchor->mapTo(window, QPoint(0, 0)), _anchor->size());
    // bottom() is the last row inside the anchor. An anchor at y 10 with height 36 has bottom 45,
    // so the panel starts at 45 + 1 + 6 = 52.
    _panel->move(panelLeft(anchor.right(), window->width()), anchor.bottom() + 1 + kGap);
}

void PlusMenu::_choose(Entry entry)
{
    // Closing first takes the menu away before a receiver opens something else. WA_DeleteOnClose
    // deletes through the event loop, so the signal can still be sent from here.
    close();
    Q_EMIT triggered(entry);
}

void PlusMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 64));
}

// Presses on the panel's own padding arrive here too and are left alone. The event stays accepted,
// so it does not go on to the window below.
void PlusMenu::mousePressEvent(QMouseEvent *event)
{
    if (!_panel->geometry().contains(event->position().toPoint()))
        close();
}

void PlusMenu::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PlusMenu::eventFilter(QObject *watched, QEvent *event)
{
    // The window already has its new size when this event arrives. The event is passed on, so the
    // window still handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place();
    return QWidget::eventFilter(watched, event);
}

} // namespace wexa
