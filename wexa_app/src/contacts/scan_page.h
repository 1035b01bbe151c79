#pragma once

#include "session.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace wexa
{

class ChatService;
class Spinner;

// What the desktop offers instead of a camera: the user's own friend code as a QR code, and
// typing a Wexa号, a phone number or a group invitation code, or reading a code from an image
// file or a pasted screenshot. Keys: "scan-page", "scan-tabs", "scan-my-code",
// "scan-account", "scan-search", "scan-result", "scan-add", "scan-chat", "scan-invite",
// "scan-join", "scan-open-image", "scan-paste-image".
class ScanPage : public QWidget
{
    Q_OBJECT
public:
    explicit ScanPage(ChatService &service, QWidget *parent = nullptr);

    QTabBar *tabs() const { return _tabs; }
    std::optional<UserInfo> found() const { return _found; }
    bool isSearching() const { return _searching; }
    bool isJoining() const { return _joining; }

    QCoro::Task<void> search();
    QCoro::Task<void> addFriend();
    QCoro::Task<void> chat();
    QCoro::Task<void> confirmJoin(QString text);
    // Reads a code from an image and runs the search or the join it stands for; an image
    // without a code says so.
    QCoro::Task<void> useImage(QImage image);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_myCodeTab();
    QWidget *_scanTab();
    void _refresh();
    void _pasteImage();
    void _openImage();

    ChatService &_service;
    QTabBar *_tabs;
    QStackedWidget *_pages;
    QLineEdit *_account;
    QToolButton *_searchButton;
    Spinner *_spinner;
    QWidget *_result;
    QLabel *_resultAvatar;
    QLabel *_resultNumber;
    QLabel *_resultAccount;
    QLineEdit *_invite;
    QPushButton *_join;
    bool _searching = false;
    bool _joining = false;
    std::optional<UserInfo> _found;
};

} // namespace wexa
