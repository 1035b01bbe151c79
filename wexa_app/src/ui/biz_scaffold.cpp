/*
 * Assembles a page frame: app bar, divider and one body in a vertical layout, with a floating
 * button placed by hand above them. The bar button, F5 and the pull on body lists all run
 * refresh(), where _refreshing drops overlapping requests. setBody and setRefreshAction may come
 * in either order, since both call _wirePull, which acts once body and action are there.
 * SectionCard and emptyHint are building blocks for page content.
 */
#include "biz_scaffold.h"

#include "detached.h"
#include "navigator.h"
#include "theme.h"
#include "ui/icon_loader.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
QToolButton *barButton(QWidget *parent, const QIcon &icon, const QString &tooltip)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    // Reached with Tab, but a click does not give the button the focus.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}
} // namespace

// Members are initialised in declaration order, so _appBar must stay declared before _title, which
// takes it as its parent.
BizScaffold::BizScaffold(const QString &title, QWidget *parent)
    : QWidget(parent), _appBar(new QWidget(this)), _title(new QLabel(title, _appBar)),
      _actions(new QHBoxLayout()), _layout(new QVBoxLayout(this))
{
    theme::setRole(this, "page");
    // Without this attribute a QWidget subclass does not paint a background set by a style sheet.
    setAttribute(Qt::WA_StyledBackground);
    _appBar->setObjectName(QStringLiteral("scaffold-app-bar"));
    theme::setRole(_appBar, "appBar");
    _appBar->setAttribute(Qt::WA_StyledBackground);
    _appBar->setFixedHeight(theme::kAppBarHeight);

    _back = barButton(_appBar, IconLoader::icon(Icon::Back, theme::kAppBarText),
                      QStringLiteral("返回"));
    _back->setObjectName(QStringLiteral("scaffold-back"));
    // Whether the page is pushed is decided in showEvent, so the button starts hidden.
    _back->hide();
    // The navigator is looked up at click time; outside one the click does nothing.
    connect(_back, &QToolButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popPage(this);
    });

    _title->setObjectName(QStringLiteral("scaffold-title"));
    _title->setTextFormat(Qt::PlainText);
    theme::setRole(_title, "appBarTitle");
    _title->setAlignment(Qt::AlignCenter);

    // Title centred over the whole bar: the side columns are laid out symmetrically.
    auto *bar = new QHBoxLayout(_appBar);
    bar->setContentsMargins(6, 0, 6, 0);
    bar->setSpacing(2);
    auto *left = new QWidget(_appBar);
    auto *leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(_back);
    leftLayout->addStretch(1);
    auto *right = new QWidget(_appBar);
    right->setLayout(_actions);
    _actions->setContentsMargins(0, 0, 0, 0);
    _actions->setSpacing(2);
    // This stretch stays item 0 and pushes the actions added after it to the right edge.
    _actions->addStretch(1);
    // Equal factors on both sides keep the title in the middle while the contents fit. In a bar
    // 516 wide, 12 of margins and 4 of spacing leave 500, shared as 100, 300 and 100.
    bar->addWidget(left, 1);
    bar->addWidget(_title, 3);
    bar->addWidget(right, 1);

    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _layout->addWidget(_appBar);
    auto *line = new QFrame(this);
    line->setFixedHeight(1);
    theme::setRole(line, "divider");
    _layout->addWidget(line);
    // Holds the bar at the top until the first setBody takes this item out again.
    _layout->addStretch(1);
}

void BizScaffold::setTitle(const QString &title)
{
    _title->setText(title);
}

QString BizScaffold::title() const
{
    return _title->text();
}

// Needs a non-null body. The body, or the stretch before the first one, is the layout's last item,
// which takeAt relies on. An old body is deleted through the event loop, so a handler still
// running inside it can finish.
void BizScaffold::setBody(QWidget *body)
{
    if (_body) {
        _layout->removeWidget(_body);
        _body->deleteLater();
    } else {
        // Drop the placeholder stretch.
        delete _layout->takeAt(_layout->count() - 1);
    }
    _body = body;
    body->setParent(this);
    _layout->addWidget(body, 1);
    _wirePull();
    // The new body was just added on top of its siblings and would cover the button.
    if (_floating)
        _floating->raise();
}

QToolButton *BizScaffold::addAction(const QIcon &icon, const QString &tooltip,
                                    std::function<void()> onClick)
{
    auto *button = barButton(_appBar, icon, tooltip);
    // onClick is called without a check, so it must hold a function.
    connect(button, &QToolButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
    addActionWidget(button);
    return button;
}

void BizScaffold::addActionWidget(QWidget *widget)
{
    widget->setParent(_appBar);
    // Before the refresh button, which always ends the bar.
    const int index = _refreshButton ? _actions->indexOf(_refreshButton) : _actions->count();
    // With the stretch at 0, one action at 1 and refresh at 2, the new widget goes in at 2 and
    // refresh moves to 3.
    _actions->insertWidget(index, widget);
}

// Button and shortcut are made on the first call; later calls only swap the action. An empty
// action leaves the button in place, but refresh() then returns at once.
void BizScaffold::setRefreshAction(PullToRefresh::Action action)
{
    _refresh = std::move(action);
    if (!_refreshButton) {
        _refreshButton = barButton(_appBar, IconLoader::icon(Icon::Refresh, theme::kAppBarText),
                                   QStringLiteral("刷新"));
        _refreshButton->setObjectName(QStringLiteral("scaffold-refresh"));
        _actions->addWidget(_refreshButton);
        connect(_refreshButton, &QToolButton::clicked, this,
                [this] { runDetached(refresh(), QStringLiteral("refresh failed: ")); });
        auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
        // F5 works only while the focus is in this page or one of its children.
        f5->setContext(Qt::WidgetWithChildrenShortcut);
        connect(f5, &QShortcut::activated, this,
                [this] { runDetached(refresh(), QStringLiteral("refresh failed: ")); });
    }
    _wirePull();
}

QCoro::Task<void> BizScaffold::refresh()
{
    // A set action also means that _refreshButton exists, since setRefreshAction creates it, so
    // the button is used below without a check.
    if (!_refresh || _refreshing)
        co_return;
    QPointer<BizScaffold> self = this;
    _refreshing = true;
    _refreshButton->setEnabled(false);
    // Runs after an exception too, so a failed refresh leaves the button usable. The page may be
    // destroyed while the action is awaited, hence the guarded pointer.
    auto done = qScopeGuard([self] {
        if (!self)
            return;
        self->_refreshing = false;
        self->_refreshButton->setEnabled(true);
    });
    // Copied: the action may replace itself while it runs.
    const PullToRefresh::Action action = _refresh;
    co_await action();
}

// Attaches the pull to each scroll area of the body once; the property marks those already done,
// as this runs again on later calls. Areas added to the body afterwards are picked up only by the
// next call.
void BizScaffold::_wirePull()
{
    if (!_refresh || !_body)
        return;
    QList<QAbstractScrollArea *> areas = _body->findChildren<QAbstractScrollArea *>();
    // findChildren does not return the body itself, which may be the list.
    if (auto *own = qobject_cast<QAbstractScrollArea *>(_body))
        areas.prepend(own);
    for (QAbstractScrollArea *area : areas) {
        if (area->property("wexaPull").toBool())
            continue;
        area->setProperty("wexaPull", true);
        // The pull runs the page's refresh; the page's own F5 covers the whole page.
        PullToRefresh::attach(
            area,
            [self = QPointer<BizScaffold>(this)]() -> QCoro::Task<void> {
                if (self)
                    co_await self->refresh();
            },
            nullptr, false);
    }
}

// The button lies outside the layout, so it has to be shown, raised and placed here. The previous
// one is deleted at once.
void BizScaffold::setFloatingButton(QAbstractButton *button)
{
    delete _floating;
    _floating = button;
    button->setParent(this);
    button->setCursor(Qt::PointingHandCursor);
    button->show();
    button->raise();
    _placeFloating();
}

void BizScaffold::_placeFloating()
{
    if (!_floating)
        return;
    // At least 48 by 48, and 20 from the right and bottom edges. On a page of 400 by 600 a button
    // with a hint of 40 by 40 becomes 48 by 48 at (332, 532).
    const QSize size = _floating->sizeHint().expandedTo(QSize(48, 48));
    _floating->setGeometry(width() - size.width() - 20, height() - size.height() - 20, size.width(),
                           size.height());
}

void BizScaffold::setBackVisible(bool visible)
{
    _backForced = visible;
    _back->setVisible(visible);
}

void BizScaffold::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Tests whether a choice was made, not its value: setBackVisible(false) also stops the
    // automatic rule.
    if (!_backForced) {
        const Navigator *navigator = Navigator::of(this);
        _back->setVisible(navigator && navigator->isPushed(this));
    }
}

void BizScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placeFloating();
}

SectionCard::SectionCard(QWidget *child, QWidget *parent)
    : QWidget(parent), _card(new QWidget(this)), _cardLayout(new QVBoxLayout(_card))
{
    auto *outer = new QVBoxLayout(this);
    // Two stacked cards thus stand 6 + 6 = 12 apart, plus the spacing of the layout around them.
    outer->setContentsMargins(12, 6, 12, 6);
    outer->addWidget(_card);
    _card->setObjectName(QStringLiteral("section-card"));
    theme::setRole(_card, "card");
    _card->setAttribute(Qt::WA_StyledBackground);
    _cardLayout->setContentsMargins(14, 14, 14, 14);
    _cardLayout->setSpacing(8);
    if (child)
        _cardLayout->addWidget(child);
}

QWidget *emptyHint(const QString &text, const QIcon &icon, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setObjectName(QStringLiteral("empty-hint"));
    // Lets the content fill the viewport, so the text wraps at its width.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // Nothing to scroll, yet the area still takes wheel and drag: pulling it refreshes.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(area);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 120, 24, 24);
    layout->setSpacing(12);
    if (!icon.isNull()) {
        auto *image = new QLabel(content);
        // Converts 52 points to pixels in whole numbers: at 96 dpi, 52 * 96 / 72 gives 69.
        const int px = 52 * content->logicalDpiY() / 72;
        QPixmap pixmap = icon.pixmap(px, px, QIcon::Disabled);
        image->setPixmap(pixmap);
        image->setAlignment(Qt::AlignCenter);
        image->setAccessibleName(text);
        layout->addWidget(image);
    }
    auto *label = new QLabel(text, content);
    label->setObjectName(QStringLiteral("empty-hint-text"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    theme::setRole(label, "hint");
    layout->addWidget(label);
    layout->addStretch(1);
    area->setWidget(content);
    return area;
}

} // namespace wexa
