#pragma once

#include "chat/plus_menu.h"
#include "chat_dao.h"
#include "tables.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QToolButton;

namespace wexa
{

class ChatService;
class Navigator;
class PullToRefresh;
class ConversationListModel;
class ConversationListView;
class LinkDot;
class ConversationPage;

// The chats tab: the stored conversations (pinned first, newest first) with previews, times
// and unread counts, the channel's state, the "+" menu, and on a wide window (at least 900
// logical pixels) the open conversation beside the list.
class ChatPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWideWidth = 900;
    static constexpr int kListWidth = 340;
    static constexpr int kHeaderHeight = 48;

    // navigator: where a narrow layout pushes the conversation screen.
    ChatPage(ChatService &service, Navigator *navigator, QWidget *parent = nullptr);
    ~ChatPage() override;

    bool isWide() const { return _wide; }
    // The conversation selected in the wide layout.
    std::optional<QString> selectedId() const { return _selectedId; }
    QString selectedTitle() const { return _selectedTitle; }
    // Wide: selects the conversation; narrow: pushes its screen.
    void openConversation(const QString &id, const QString &title);
    // The same, then shows the message with that client or server message id (search).
    void openConversation(const QString &id, const QString &title, const QString &messageId);

    ConversationListModel *model() const { return _model; }
    ConversationListView *listView() const { return _list; }
    PullToRefresh *pullToRefresh() const { return _pull; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_buildHeader();
    void _followWindow();
    void _applyWidth();
    void _onConversations(const db::ConversationListChange &change);
    void _showSelection();
    void _selectInView();
    void _openMenu();
    void _onMenu(PlusMenu::Entry entry);
    QCoro::Task<void> _refresh();
    QCoro::Task<void> _createGroup();
    QCoro::Task<void> _openScan();
    QCoro::Task<void> _probeStore();
    ConversationPage *_conversationScreen(const QString &id, const QString &title);

    ChatService &_service;
    QPointer<Navigator> _navigator;
    ConversationListModel *_model;
    ConversationListView *_list;
    PullToRefresh *_pull;
    QWidget *_listPane;
    QWidget *_divider;
    QWidget *_detail;
    QWidget *_detailContent = nullptr;
    QToolButton *_plus;
    LinkDot *_dot;
    QPointer<QWidget> _window;

    bool _wide = false;
    bool _layoutKnown = false;
    bool _delivered = false;
    std::optional<QString> _selectedId;
    QString _selectedTitle;
};

} // namespace wexa
