#pragma once

#include "rest_records.h"
#include "tables.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLineEdit;
class QTimer;

namespace wexa
{

class ChatService;
class RowListView;

// Searches what the client holds: stored conversations, the friends and the stored messages
// of every conversation, with the matches highlighted. Keys: "global-search-page",
// "global-search-input", "global-search-results".
class GlobalSearchPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 250;

    explicit GlobalSearchPage(ChatService &service, QWidget *parent = nullptr);

    QLineEdit *input() const { return _input; }
    RowListView *results() const { return _list; }
    bool isReady() const { return _ready; }
    const QList<db::Message> &messageResults() const { return _messages; }
    // Runs the message search now (what the timer runs).
    QCoro::Task<void> searchMessages();

private:
    QCoro::Task<void> _open();
    void _show();
    void _activate(int row);

    ChatService &_service;
    QLineEdit *_input;
    RowListView *_list;
    QTimer *_debounce;
    QList<db::Conversation> _conversations;
    QList<FriendDto> _friends;
    QList<db::Message> _messages;
    QString _messageQuery;
    bool _ready = false;
    int _generation = 0;
};

} // namespace wexa
