#pragma once

#include "json_read.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QStackedWidget;
class QTimer;

namespace wexa
{

class ChatService;
class NavigationBar;
class Navigator;

// The signed-in home: four tabs ("聊天", "通讯录", "发现", "我"). At and above 900 logical
// pixels a navigation rail runs on the left, below that a bar at the bottom; the switch
// happens live and keeps the selected tab and every page built so far.
// Keys: "home-shell", "home-rail" / "home-bottom-bar" (the bar in its two placements),
// "home-tab-chat", "home-tab-contacts", "home-tab-discover", "home-tab-me",
// "home-detail-placeholder".
class HomeShell : public QWidget
{
    Q_OBJECT
public:
    enum Tab { ChatTab = 0, ContactsTab = 1, DiscoverTab = 2, MeTab = 3 };
    static constexpr int kUpdateIntervalMs = 6 * 60 * 60 * 1000;

    HomeShell(ChatService &chat, Navigator *navigator, std::function<void()> onLogout,
              QWidget *parent = nullptr);
    ~HomeShell() override;

    int currentTab() const { return _current; }
    void setCurrentTab(int index);
    bool isWide() const { return _wide; }
    // Closes the pages pushed over the shell and shows the conversation in the chats tab (at
    // a message when one is given).
    void openConversation(const QString &conversationId, const QString &title,
                          const std::optional<QString> &messageId = std::nullopt);
    // The page of a tab once built, else nullptr.
    QWidget *page(int index) const { return _pages[static_cast<size_t>(index)]; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *_buildPage(int index);
    void _applyLayout();
    void _onAuthLost();
    void _onUpdatePush(const Json &payload);
    void _runSilentUpdateCheck();

    ChatService &_chat;
    Navigator *_navigator;
    std::function<void()> _onLogout;
    int _current = ChatTab;
    bool _wide = false;
    bool _firstShown = false;
    std::array<QWidget *, 4> _pages{};
    NavigationBar *_bar;
    QStackedWidget *_stack;
    QWidget *_detailDivider;
    QWidget *_detailPlaceholder;
    QTimer *_updateTimer;
};

} // namespace wexa
