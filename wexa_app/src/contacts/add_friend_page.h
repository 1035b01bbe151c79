#pragma once

#include "session.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace wexa
{

class ChatService;
class Spinner;

// Finds a user by Wexa号 or full phone number and sends them a friend request or starts a
// chat. Keys: "addsearch-input", "addsearch-search", "addsearch-error", "addsearch-copy",
// "addsearch-result", "addsearch-message", "addsearch-chat", "addsearch-send".
class AddFriendPage : public QWidget
{
    Q_OBJECT
public:
    explicit AddFriendPage(ChatService &service, QWidget *parent = nullptr);

    std::optional<UserInfo> found() const { return _found; }
    bool isSearching() const { return _searching; }
    bool isSending() const { return _sending; }
    bool wasSent() const { return _sent; }

    QCoro::Task<void> search();
    QCoro::Task<void> sendRequest();
    QCoro::Task<void> chat();

private:
    void _refresh();
    QWidget *_ownCard();

    ChatService &_service;
    QLineEdit *_input;
    QToolButton *_searchButton;
    Spinner *_spinner;
    QLabel *_error;
    QWidget *_result;
    QLabel *_avatar;
    QLabel *_name;
    QLabel *_account;
    QLineEdit *_message;
    QPushButton *_send;
    bool _searching = false;
    bool _sending = false;
    bool _sent = false;
    std::optional<UserInfo> _found;
};

} // namespace wexa
