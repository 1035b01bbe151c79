#pragma once

#include "shell_config.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>

namespace wexa
{

class ChatService;
class Navigator;
namespace db
{
class AppDatabase;
}

// The root of the app. Owns the one AppDatabase of the process and the chat service of the
// signed-in session; shows LoginPage while signed out and HomeShell while signed in, as the
// root page of the window's Navigator.
class WexaApp : public QWidget
{
    Q_OBJECT
public:
    explicit WexaApp(ShellConfig config = {}, QWidget *parent = nullptr);
    ~WexaApp() override;

    Navigator *navigator() const { return _navigator; }
    db::AppDatabase &database() { return *_database; }
    ChatService *chatService() const { return _chat.get(); }
    bool isSignedIn() const { return _chat != nullptr; }

    // Signs out: shuts the call service down, lets the chat service log out, then shows the
    // sign-in screen. The database stays open.
    QCoro::Task<void> logout();

Q_SIGNALS:
    void signedIn();
    void signedOut();

private:
    void _showLogin();
    void _onLoggedIn(std::unique_ptr<ChatService> chat);
    void _startCallService(ChatService &chat);
    QCoro::Task<void> _shutdownCallService();

    ShellConfig _config;
    std::unique_ptr<db::AppDatabase> _database;
    std::unique_ptr<ChatService> _chat;
    Navigator *_navigator;
    bool _loggingOut = false;
};

} // namespace wexa
