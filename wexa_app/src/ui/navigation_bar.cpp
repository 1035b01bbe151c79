/*
 * Shows the app's main destinations as a vertical rail or a bottom strip. NavigationBar owns one
 * set of buttons and a badge, and _relayout() rearranges these same widgets whenever the placement
 * changes or a destination is added. An exclusive button group holds the current index and turns
 * clicks into currentChanged. NavigationButton paints its own icon, label, highlight and focus
 * ring.
 */
#include "navigation_bar.h"

#include "focus_ring.h"
#include "theme.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>

namespace wexa
{

namespace
{
constexpr int kNavIconSize = 24;
constexpr int kRailWidth = 80;
constexpr int kBottomHeight = 72;
} // namespace

NavigationButton::NavigationButton(const QString &label, QIcon icon, QIcon selectedIcon,
                                   QWidget *parent)
    : QAbstractButton(parent), _icon(std::move(icon)), _selectedIcon(std::move(selectedIcon))
{
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Reachable with the Tab key, while a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // The rail's buttons touch its edges, where the app's ring would be cut off.
    setProperty("noFocusRing", true);
    connect(this, &QAbstractButton::toggled, this, [this] {
        QAccessible::State changed;
        // This marks which state has changed, not its new value, so it is set to true for
        // deselection as well.
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    });
    QFont labelFont = font();
    labelFont.setPointSize(theme::kNavigationLabelPointSize);
    // Kept as the widget's font because sizeHint() and paintEvent() both measure with font().
    setFont(labelFont);
}

QSize NavigationButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A label 16 pixels high gives a height of 24 + 8 + 16 + 12 = 60; a short label still gets 64
    // pixels of width.
    return QSize(qMax(64, metrics.horizontalAdvance(text()) + 16),
                 kNavIconSize + 8 + metrics.height() + 12);
}

void NavigationButton::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NavigationButton::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void NavigationButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const int contentHeight = kNavIconSize + 8 + metrics.height();
    // Icon, gap and label are centred as one block. On an 80 × 64 rail button with a label 16
    // high, top is 8: the pill covers x 12 to 68 and y 4 to 36, the icon starts at (28, 8) and the
    // label at y 40.
    const int top = (height() - contentHeight) / 2;
    const QRectF pill(width() / 2.0 - 28, top - 4, 56, kNavIconSize + 8);
    // The current tab keeps its indicator under the mouse; the faint hover pill is for the others.
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::kNavigationIndicator);
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    } else if (_hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 14));
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    }
    if (FocusRing::ringedWidget() == this) {
        // Half the pen width plus a pixel, so the whole stroke falls inside the button and is not
        // clipped at its edge.
        const qreal inset = theme::kFocusRingWidth / 2.0 + 1;
        p.setPen(QPen(theme::kFocusRing, theme::kFocusRingWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8, 8);
    }
    const QIcon &icon = isChecked() ? _selectedIcon : _icon;
    icon.paint(&p, QRect((width() - kNavIconSize) / 2, top, kNavIconSize, kNavIconSize));
    QFont labelFont = font();
    labelFont.setBold(isChecked());
    p.setFont(labelFont);
    p.setPen(isChecked() ? theme::kGreenText : theme::kAppBarText);
    p.drawText(QRect(0, top + kNavIconSize + 8, width(), metrics.height()), Qt::AlignCenter,
               text());
}

NavigationBar::NavigationBar(QWidget *parent)
    : QWidget(parent), _group(new QButtonGroup(this)), _badge(new QLabel(QStringLiteral("Wexa"))),
      _layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    setObjectName(QStringLiteral("navigation-bar"));
    setAttribute(Qt::WA_StyledBackground);
    _group->setExclusive(true);
    // idClicked follows clicks and not setChecked(), so setCurrentIndex() moves the selection
    // without emitting currentChanged. Clicking the tab that is already current does emit it.
    connect(_group, &QButtonGroup::idClicked, this, &NavigationBar::currentChanged);
    _badge->setParent(this);
    _badge->setObjectName(QStringLiteral("navigation-badge"));
    _badge->setFixedSize(48, 48);
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setAccessibleName(QStringLiteral("Wexa"));
    _badge->setStyleSheet(QStringLiteral("background: %1; color: white; font-weight: bold; "
                                         "border-radius: 24px; font-size: 9pt;")
                              .arg(theme::kBrandGreen.name()));
    _relayout();
}

NavigationButton *NavigationBar::addDestination(const QString &key, const QString &label,
                                                const QIcon &icon, const QIcon &selectedIcon)
{
    auto *button = new NavigationButton(label, icon, selectedIcon, this);
    button->setObjectName(key);
    // The id is the button's position in _buttons, so the group's ids serve directly as the bar's
    // indexes: 0 for the first destination, 1 for the next.
    _group->addButton(button, static_cast<int>(_buttons.size()));
    _buttons.append(button);
    // The first destination becomes current, so a bar with buttons has a selection from the start.
    if (_buttons.size() == 1)
        button->setChecked(true);
    _relayout();
    return button;
}

void NavigationBar::setPlacement(Placement placement)
{
    if (_placement == placement)
        return;
    _placement = placement;
    _relayout();
}

void NavigationBar::setCurrentIndex(int index)
{
    // An index without a button gives null and leaves the selection alone.
    if (QAbstractButton *button = _group->button(index))
        button->setChecked(true);
}

int NavigationBar::currentIndex() const
{
    // The result is -1 as long as no destination has been added.
    return _group->checkedId();
}

void NavigationBar::_relayout()
{
    // This deletes the layout items, not the widgets: the buttons and the badge remain children of
    // the bar and are added again below.
    while (_layout->count() > 0)
        delete _layout->takeAt(0);
    const bool rail = _placement == Placement::Rail;
    _layout->setDirection(rail ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    _badge->setVisible(rail);
    if (rail) {
        // Order matters here. This call lifts the fixed height left by the bottom placement but
        // raises the minimum size as well; the next two lines then fix the width and bring the
        // minimum height back to 0.
        setFixedSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setFixedWidth(kRailWidth);
        setMinimumHeight(0);
        _layout->setContentsMargins(0, 16, 0, 16);
        _layout->setSpacing(10);
        _layout->addWidget(_badge, 0, Qt::AlignHCenter);
        _layout->addSpacing(14);
        for (NavigationButton *button : _buttons) {
            button->setFixedSize(kRailWidth, 64);
            _layout->addWidget(button, 0, Qt::AlignHCenter);
        }
        _layout->addStretch(1);
    } else {
        // Undoes the rail's fixed width before the height is fixed.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(kBottomHeight);
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->setSpacing(0);
        for (NavigationButton *button : _buttons) {
            // The rail pins each button to 80 × 64. Both limits must be released here, or the
            // equal stretch factors could not share the width among the buttons.
            button->setMinimumSize(0, 0);
            button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            button->setFixedHeight(kBottomHeight);
            _layout->addWidget(button, 1);
        }
    }
    update();
}

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), theme::kNavigationBackground);
    // The divider runs along the edge that faces the content: the right side of a rail, the top of
    // a bottom bar.
    p.setPen(theme::kDivider);
    if (_placement == Placement::Rail)
        p.drawLine(width() - 1, 0, width() - 1, height());
    else
        p.drawLine(0, 0, width(), 0);
}

} // namespace wexa
