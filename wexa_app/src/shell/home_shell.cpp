/*
 * Hosts the four main tabs and arranges them for the window width. A tab change goes through
 * setCurrentTab, which builds the page on demand, and then _applyLayout, which places the bar, the
 * page stack and the detail placeholder; resizing across the width limit runs only the second
 * step. Conversations requested from other screens are routed to the chat page. The shell also
 * reacts to events of the whole session: a lost sign-in calls the logout callback, a return to the
 * foreground refreshes the token, and a timer, a push or the first showing starts an update check.
 */
#include "home_shell.h"

#include "tab_placeholder.h"

#include "chat/chat_page.h"
#include "chat_service.h"
#include "contacts/contacts_page.h"
#include "discover/discover_page.h"
#include "me/me_page.h"
#include "ui/detached.h"
#include "ui/icon_loader.h"
#include "ui/navigation_bar.h"
#include "ui/navigator.h"
#include "ui/screen_route.h"
#include "ui/theme.h"
#include "update/update_interactive.h"
#include "update/update_version.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
constexpr int kSidePaneWidth = 340;

struct TabSpec {
    const char *key;
    const char *label;
    Icon icon;
};
// The order must agree with the tab indices used by _buildPage, since the bar's index is passed
// straight to setCurrentTab.
constexpr std::array<TabSpec, 4> kTabs{{
    {"home-tab-chat", "聊天", Icon::Chat},
    {"home-tab-contacts", "通讯录", Icon::Contacts},
    {"home-tab-discover", "发现", Icon::Discover},
    {"home-tab-me", "我", Icon::Me},
}};
} // namespace

HomeShell::HomeShell(ChatService &chat, Navigator *navigator, std::function<void()> onLogout,
                     QWidget *parent)
    : QWidget(parent), _chat(chat), _navigator(navigator), _onLogout(std::move(onLogout)),
      _bar(new NavigationBar(this)), _stack(new QStackedWidget(this)),
      _detailDivider(new QFrame(this)), _detailPlaceholder(detailPlaceholder(this)),
      _updateTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("home-shell"));
    for (const TabSpec &tab : kTabs) {
        _bar->addDestination(QString::fromLatin1(tab.key), QString::fromUtf8(tab.label),
                             IconLoader::icon(tab.icon, theme::kAppBarText),
                             IconLoader::icon(tab.icon, theme::kBrandGreen, IconStyle::filled));
    }
    connect(_bar, &NavigationBar::currentChanged, this, &HomeShell::setCurrentTab);
    theme::setRole(_detailDivider, "divider");
    _detailDivider->setFixedWidth(1);
    _detailPlaceholder->setAttribute(Qt::WA_StyledBackground);
    theme::setRole(_detailPlaceholder, "page");

    // Set before the first layout, because _applyLayout reads _wide, and resizeEvent acts only
    // when the value changes.
    _wide = width() >= theme::kWideWidth;
    _applyLayout();
    setCurrentTab(ChatTab);
    // Screens anywhere above the shell open conversations through it.
    setConversationOpener(
        navigator, this,
        [this](const QString &id, const QString &title, const std::optional<QString> &messageId) {
            openConversation(id, title, messageId);
        });

    // authLost only ever turns true: the refresh token was rejected.
    chat.authLost().subscribe(this, [this](bool lost) {
        if (lost)
            _onAuthLost();
    });
    connect(&chat, &ChatService::updatePushes, this, &HomeShell::_onUpdatePush);
    _updateTimer->setInterval(kUpdateIntervalMs);
    connect(_updateTimer, &QTimer::timeout, this, &HomeShell::_runSilentUpdateCheck);
    _updateTimer->start();
    // Back in the foreground: the access token may have expired meanwhile.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    runDetached(_chat.ensureFreshToken(),
                                QStringLiteral("ensure fresh token failed: "));
            });
}

HomeShell::~HomeShell() = default;

QWidget *HomeShell::_buildPage(int index)
{
    switch (index) {
    case ChatTab:
        return new ChatPage(_chat, _navigator, this);
    case ContactsTab:
        return new ContactsPage(_chat, this);
    case DiscoverTab:
        return new DiscoverPage(_chat, this);
    // Covers the last tab. setCurrentTab rejects indices outside the table before calling this.
    default:
        return new MePage(_chat, _onLogout, this);
    }
}

void HomeShell::openConversation(const QString &conversationId, const QString &title,
                                 const std::optional<QString> &messageId)
{
    // Closes the screens pushed above the shell first, as they would otherwise cover the chat
    // page.
    while (_navigator && _navigator->depth() > 0)
        _navigator->pop();
    // Has to come before the page is fetched: this call builds the chat page if needed, and the
    // cast below relies on it being there.
    setCurrentTab(ChatTab);
    auto *chat = static_cast<ChatPage *>(page(ChatTab));
    if (messageId)
        chat->openConversation(conversationId, title, *messageId);
    else
        chat->openConversation(conversationId, title);
}

void HomeShell::setCurrentTab(int index)
{
    if (index < 0 || index >= static_cast<int>(_pages.size()))
        return;
    _current = index;
    // A reference to the slot, so that the assignment below stores the new page for later visits.
    QWidget *&page = _pages[static_cast<size_t>(index)];
    // Built on first visit and kept, so that every page keeps its state across tab and
    // layout switches.
    if (!page) {
        page = _buildPage(index);
        _stack->addWidget(page);
    }
    _stack->setCurrentWidget(page);
    _bar->setCurrentIndex(index);
    // The side pane depends on the current tab as well as on the width, so a tab change needs a
    // new layout too.
    _applyLayout();
}

void HomeShell::_applyLayout()
{
    _bar->setObjectName(_wide ? QStringLiteral("home-rail") : QStringLiteral("home-bottom-bar"));
    _bar->setAccessibleName(QStringLiteral("导航"));
    _bar->setPlacement(_wide ? NavigationBar::Placement::Rail : NavigationBar::Placement::Bottom);
    // Wide, tabs other than the chats sit in a side pane beside the conversation placeholder.
    const bool sidePane = _wide && _current != ChatTab;
    if (sidePane)
        _stack->setFixedWidth(kSidePaneWidth);
    else {
        // setFixedWidth sets both the minimum and the maximum, so both have to be released before
        // the stack can stretch again.
        _stack->setMinimumWidth(0);
        _stack->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    _detailDivider->setVisible(sidePane);
    _detailPlaceholder->setVisible(sidePane);

    // A widget holds one layout at a time, so the old one must go before another is installed.
    // Deleting it leaves the widgets alive, as they are children of the shell.
    delete layout();
    if (_wide) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(_bar);
        // As a side pane the stack keeps its fixed width and the placeholder takes the rest;
        // otherwise the placeholder is hidden and the stack takes the free space.
        row->addWidget(_stack, sidePane ? 0 : 1);
        row->addWidget(_detailDivider);
        row->addWidget(_detailPlaceholder, 1);
    } else {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(_stack, 1);
        column->addWidget(_bar);
        // Both are hidden in this arrangement and take up no room; they stay in the layout for the
        // next switch.
        column->addWidget(_detailDivider);
        column->addWidget(_detailPlaceholder);
    }
}

void HomeShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = width() >= theme::kWideWidth;
    // Rebuilds only when the limit is crossed, not on every step of a resize.
    if (wide != _wide) {
        _wide = wide;
        _applyLayout();
    }
}

void HomeShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, and only the first one should start
    // a check.
    if (_firstShown)
        return;
    _firstShown = true;
    // After the first frame: the silent check must not hold up the home screen.
    QTimer::singleShot(0, this, &HomeShell::_runSilentUpdateCheck);
}

void HomeShell::_onAuthLost()
{
    // The callback may be empty, and calling an empty std::function throws.
    if (_onLogout)
        _onLogout();
}

void HomeShell::_onUpdatePush(const Json &payload)
{
    if (updatePushApplies(payload))
        _runSilentUpdateCheck();
}

void HomeShell::_runSilentUpdateCheck()
{
    // Shared by the timer, the first showing and the update push. The server address is read from
    // the session at each check, so it is the current one.
    startUpdateCheck(this, true, _chat.session().baseUrl);
}

} // namespace wexa
