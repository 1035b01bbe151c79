#pragma once

#include "cli_args.h"
#include "cli_output.h"

#include "chat_service.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <stdexcept>

namespace wexa::db
{
class AppDatabase;
struct Message;
} // namespace wexa::db

namespace wexa::cli
{

// A command that ran and failed; the text is the one-line error.
class CliFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The headless client: runs one command over a ChatService, keeping the session in the local
// store like the app does (stored refresh token, automatic sign-in).
class CliApp : public QObject
{
    Q_OBJECT
public:
    explicit CliApp(CliArgs args, QObject *parent = nullptr);
    ~CliApp() override;

    // Runs the command; the result is the exit code (0 success, 1 failure, 2 usage).
    QCoro::Task<int> run();
    // Ends a running watch.
    void requestStop();

Q_SIGNALS:
    void stopRequested();

private:
    QCoro::Task<void> _dispatch();

    // Session (cli_app.cpp).
    QCoro::Task<QString> _deviceId();
    DeviceInfo _device(const QString &deviceId) const;
    QCoro::Task<void> _openWith(AuthData data, QString deviceId);
    QCoro::Task<void> _signIn();
    QCoro::Task<void> _waitReady(int timeoutMs);
    QCoro::Task<QString> _resolveConversation(QString conversation);
    QCoro::Task<QList<db::Message>> _newestMessages(QString conversationId);
    QCoro::Task<void> _close();
    QString _title(const QString &conversationId) const;

    // Commands (cli_commands.cpp).
    QCoro::Task<void> _register();
    QCoro::Task<void> _login();
    QCoro::Task<void> _logout();
    QCoro::Task<void> _whoami();
    QCoro::Task<void> _chats();
    QCoro::Task<void> _history();
    QCoro::Task<void> _send(bool file);
    QCoro::Task<void> _recall();
    QCoro::Task<void> _friends();
    QCoro::Task<void> _addFriend();
    QCoro::Task<void> _requests();
    QCoro::Task<void> _accept();
    QCoro::Task<void> _createGroup();
    QCoro::Task<void> _watch();

    Json _messageJson(const db::Message &message) const;
    QString _messageLine(const QString &conversationId, const QString &senderId, int type,
                         const QString &content, int state, qint64 seq) const;

    CliArgs _args;
    Output _out;
    std::unique_ptr<db::AppDatabase> _database;
    std::unique_ptr<ChatService> _service;
    bool _stopRequested = false;
};

} // namespace wexa::cli
