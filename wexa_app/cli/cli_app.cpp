/*
 * Runs one command of the command-line client from start to exit code. run() calls _dispatch(),
 * which applies the options, opens the local database and awaits the coroutine of the command.
 * Commands that need a session go through _signIn(), or through _openWith() after a login or
 * registration, and _service exists only from then on. Failures travel as exceptions up to run(),
 * which prints them, maps them to a code and then disposes of the service. The remaining methods
 * resolve conversation names, wait for the connection and read the local store.
 */
#include "cli_app.h"

#include "app_config.h"
#include "app_constants.h"
#include "standard_paths.h"

#include "app_database.h"
#include "chat_dao.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QRandomGenerator>

#include <chrono>

using namespace std::chrono_literals;

namespace wexa::cli
{

CliApp::CliApp(CliArgs args, QObject *parent)
    : QObject(parent), _args(std::move(args)), _out(_args.json)
{
}

CliApp::~CliApp()
{
    // The service was opened on *_database, so it has to go before the database does.
    _service.reset();
    _database.reset();
}

void CliApp::requestStop()
{
    // The flag is set before the signal because _watch() may not be waiting yet. A stop that
    // arrives during sign-in is then still seen when _watch() checks the flag.
    _stopRequested = true;
    Q_EMIT stopRequested();
}

QCoro::Task<int> CliApp::run()
{
    // The handlers only record what happened; co_await is not allowed inside a catch block, and
    // _close() has to be awaited on success and failure alike.
    int code = 0;
    std::optional<QString> failure;
    int apiCode = 0;
    try {
        co_await _dispatch();
        // A command can return normally although the session was lost on the way: _watch() simply
        // stops when authLost turns true. This check turns that into exit code 1.
        if (_service && _service->authLost().value())
            throw CliFailure("the session has expired; sign in again with: wexa-cli login ACCOUNT");
    } catch (const UsageError &e) {
        // UsageError is itself a std::exception, so its handler must stay ahead of the general
        // one; otherwise usage errors would exit with 1 instead of 2.
        failure = QString::fromUtf8(e.what());
        code = 2;
    } catch (const ApiException &e) {
        failure = e.message + QStringLiteral(" (") + QString::number(e.code) + QStringLiteral(")");
        apiCode = e.code;
        code = 1;
    } catch (const NetworkException &e) {
        failure = QStringLiteral("cannot reach the server: ") + e.toString();
        code = 1;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        code = 1;
    }
    // apiCode stays 0 for failures that did not come from an API answer.
    if (failure)
        _out.error(*failure, apiCode);
    co_await _close();
    co_return code;
}

QCoro::Task<void> CliApp::_close()
{
    // There is no service after a logout or a failed sign-in. An exception from dispose() is
    // dropped so that it cannot replace the exit code of the command.
    if (_service) {
        try {
            co_await _service->dispose();
        } catch (const std::exception &) {
        }
    }
}

QCoro::Task<void> CliApp::_dispatch()
{
    // The options are passed on through the environment, so they must be set before appDataDir()
    // is asked below and before a command calls baseUrl().
    if (_args.baseUrl)
        qputenv("WEXA_BASE_URL", _args.baseUrl->toUtf8());
    if (_args.dataDir) {
        // Made absolute so that the folder stays the same if the working directory changes later.
        const QString dir = QDir(*_args.dataDir).absolutePath();
        qputenv("WEXA_DATA_DIR", QFile::encodeName(dir));
    }
    const QString dataDir = platform::appDataDir();
    if (!QDir().mkpath(dataDir))
        throw CliFailure(("cannot create the data directory " + dataDir).toStdString());
    _database = std::make_unique<db::AppDatabase>();

    // parseArgs() has already checked the name and the argument count, which is why the commands
    // index _args.args without testing its size. A command added to its table needs a branch here
    // too, or it ends in the usage error below.
    const QString &command = _args.command;
    if (command == u"register")
        co_await _register();
    else if (command == u"login")
        co_await _login();
    else if (command == u"logout")
        co_await _logout();
    else if (command == u"whoami")
        co_await _whoami();
    else if (command == u"chats")
        co_await _chats();
    else if (command == u"history")
        co_await _history();
    else if (command == u"send")
        co_await _send(false);
    else if (command == u"send-file")
        co_await _send(true);
    else if (command == u"recall")
        co_await _recall();
    else if (command == u"friends")
        co_await _friends();
    else if (command == u"add-friend")
        co_await _addFriend();
    else if (command == u"requests")
        co_await _requests();
    else if (command == u"accept")
        co_await _accept();
    else if (command == u"create-group")
        co_await _createGroup();
    else if (command == u"watch")
        co_await _watch();
    else
        throw UsageError(("unknown command " + command).toStdString());
}

QCoro::Task<QString> CliApp::_deviceId()
{
    auto &dao = _database->chatDao();
    const std::optional<QString> stored = co_await dao.metaValue(QStringLiteral("device_id"));
    // A stored id shorter than 8 characters is treated like a missing one and replaced.
    if (stored && stored->size() >= 8)
        co_return *stored;
    QString id;
    // Four random 32-bit numbers, each padded to 8 hex digits, give 32 characters: 0x2a becomes
    // "0000002a".
    for (int i = 0; i < 4; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16,
                                       QLatin1Char('0'));
    co_await dao.setMetaValue(QStringLiteral("device_id"), id);
    co_return id;
}

DeviceInfo CliApp::_device(const QString &deviceId) const
{
    return DeviceInfo{deviceId, QString::fromUtf8(kPlatform), QStringLiteral("Wexa CLI")};
}

QCoro::Task<void> CliApp::_openWith(AuthData data, QString deviceId)
{
    AuthSession session;
    session.baseUrl = baseUrl();
    session.accessToken = data.access;
    session.refreshToken = data.refresh;
    session.userId = data.user.id;
    session.wexaNo = data.user.wexaNo;
    session.account = data.user.account;
    session.deviceId = deviceId;
    session.platform = QString::fromUtf8(kPlatform);
    session.role = data.user.role;
    session.nickname = data.user.nickname;
    session.avatarFileId = data.user.avatarFileId;
    ChatService::Options options;
    // The command line shows no desktop notifications, so the notifier does nothing.
    options.notifier = [](const QString &, const QString &) {};
    _service = co_await ChatService::open(*_database, std::move(session), std::move(options));
    // Commands name conversations of the server's list.
    co_await _service->listRefreshed();
}

// Automatic sign-in with the stored refresh token, as the app's sign-in screen does it.
QCoro::Task<void> CliApp::_signIn()
{
    auto &dao = _database->chatDao();
    const std::optional<QString> refresh = co_await dao.metaValue(QStringLiteral("auth.refresh"));
    // An empty value means signed out: _logout() and the refusal below clear the token by storing
    // an empty string.
    if (!refresh || refresh->isEmpty())
        throw CliFailure("not signed in; run: wexa-cli login ACCOUNT");
    const QString deviceId = co_await _deviceId();
    RestClient rest(baseUrl());
    std::optional<AuthData> data;
    std::optional<int> refused;
    try {
        data = co_await rest.refresh(*refresh);
    } catch (const ApiException &e) {
        // Only these two codes are taken as a refusal of the token. Any other API error is passed
        // on and leaves the stored token in place, so a later run can try again.
        if (e.code != 10001 && e.code != 10008)
            throw;
        // Clearing the token needs co_await, which a catch block does not allow, so the refusal is
        // noted here and handled after it.
        refused = e.code;
    }
    if (refused) {
        co_await dao.setMetaValue(QStringLiteral("auth.refresh"), QString());
        throw CliFailure("the session has expired; sign in again with: wexa-cli login ACCOUNT");
    }
    const auto meta = [&dao](const char *key) { return dao.metaValue(QString::fromUtf8(key)); };
    const QString userId = (co_await meta("auth.user_id")).value_or(QString());
    if (userId.isEmpty())
        throw CliFailure("not signed in; run: wexa-cli login ACCOUNT");
    // The user's details are filled in from the local store, not from the refresh answer. A
    // missing number becomes 0 and a missing role "user", but without a user id there is no
    // session to open.
    data->user.id = userId;
    data->user.wexaNo = (co_await meta("auth.wexa_no")).value_or(QString()).toLongLong();
    data->user.account = (co_await meta("auth.account")).value_or(QString());
    data->user.role = (co_await meta("auth.role")).value_or(QStringLiteral("user"));
    data->user.nickname = (co_await meta("auth.nickname")).value_or(QString());
    data->user.avatarFileId = (co_await meta("auth.avatar_file_id")).value_or(QString());
    co_await _openWith(std::move(*data), deviceId);
}

QCoro::Task<void> CliApp::_waitReady(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (_service->wsState().value() != WsState::ready) {
        // Running out of time is not an error here. The caller goes on without a ready connection,
        // and _send() finds out from the status of the stored message.
        if (deadline.hasExpired())
            co_return;
        co_await QCoro::sleepFor(20ms);
    }
}

// "@WEXANO" names the direct conversation with that user; anything else is an id.
QCoro::Task<QString> CliApp::_resolveConversation(QString conversation)
{
    if (!conversation.startsWith(u'@'))
        co_return conversation;
    bool ok = false;
    // "@12345" gives 12345; "@" alone or "@bob" does not convert and is a usage error.
    const qint64 wexaNo = conversation.mid(1).toLongLong(&ok);
    if (!ok)
        throw UsageError(("not a Wexa number: " + conversation).toStdString());
    co_return co_await _service->startDirect(wexaNo);
}

QCoro::Task<QList<db::Message>> CliApp::_newestMessages(QString conversationId)
{
    // The optional tells "no answer yet" from an empty conversation, which arrives as an empty
    // list and ends the wait. The callback shares ownership of it, so it never writes to a dead
    // variable.
    auto result = std::make_shared<std::optional<QList<db::Message>>>();
    QObject context;
    _database->chatDao()
        .watchMessages(conversationId)
        .subscribe(&context, [result](const QList<db::Message> &rows) { *result = rows; });
    const QDeadlineTimer deadline(30000);
    // The 5 ms sleep returns control to the event loop, without which the query could not deliver
    // its rows.
    while (!*result) {
        if (deadline.hasExpired())
            throw CliFailure("the local store did not answer");
        co_await QCoro::sleepFor(5ms);
    }
    co_return std::move(**result);
}

QString CliApp::_title(const QString &conversationId) const
{
    // The title is the conversation's own name, else the display name of the first member who is
    // not the signed-in user, else the bare id. The id also serves when there is no service or the
    // conversation is unknown to it.
    const auto dto = _service ? _service->convDto(conversationId) : std::nullopt;
    if (!dto)
        return conversationId;
    if (!dto->name.isEmpty())
        return dto->name;
    for (const MemberDto &member : dto->members) {
        if (member.userId != _service->session().userId)
            return member.displayName();
    }
    return conversationId;
}

} // namespace wexa::cli
