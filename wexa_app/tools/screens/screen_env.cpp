/*
 * Signs demo accounts in to the server and hands out chat services that are ready to be drawn. A
 * request looks in the map by phone first; only a miss logs in, opens a service on a new store and
 * waits for its channel, and the result is kept for later requests. The object owns the folders,
 * stores and services, so what it hands out is valid only as long as it lives.
 */
#include "screen_env.h"

#include "shell/login_page.h"

#include "app_database.h"
#include "chat_service.h"
#include "rest_client.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>

#include <chrono>
#include <stdexcept>

namespace wexa::screens
{

ScreenEnv::ScreenEnv(QString baseUrl, QString demoPhone, QString demoPassword)
    : _baseUrl(std::move(baseUrl)), _demoPhone(std::move(demoPhone)),
      _demoPassword(std::move(demoPassword))
{
}

// Defined here, where the owned types are complete. Members are destroyed in reverse order:
// services, then stores, then the folders beneath them.
ScreenEnv::~ScreenEnv() = default;

db::AppDatabase &ScreenEnv::freshDatabase()
{
    auto dir = std::make_unique<QTemporaryDir>();
    auto database = std::make_unique<db::AppDatabase>(
        QDir(dir->path()).filePath(QString::fromLatin1(db::AppDatabase::kFileName)));
    _dirs.push_back(std::move(dir));
    _databases.push_back(std::move(database));
    return *_databases.back();
}

QCoro::Task<ChatService *> ScreenEnv::demoService()
{
    return serviceOf(_demoPhone);
}

QCoro::Task<ChatService *> ScreenEnv::serviceOf(QString phone)
{
    if (const auto it = _services.find(phone); it != _services.end())
        co_return it->second.get();
    // A fixed device per person: pictures stay the same from run to run.
    const QString deviceId = QStringLiteral("5c7ee2d1a0b94f3e8d6c2b1a09f8") + phone.right(4);
    RestClient rest(_baseUrl);
    const DeviceInfo device{deviceId, QStringLiteral("windows"), QStringLiteral("Wexa Client")};
    const AuthData auth = co_await rest.login(phone, _demoPassword, device);
    const AuthSession session = LoginPage::sessionOf(_baseUrl, auth, deviceId);
    db::AppDatabase &database = freshDatabase();
    std::unique_ptr<ChatService> service = co_await ChatService::open(database, session);
    co_await service->listRefreshed();
    // Pictures show the connected state.
    QElapsedTimer waited;
    waited.start();
    while (service->wsState().value() != WsState::ready && waited.elapsed() < 15000)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (service->wsState().value() != WsState::ready)
        throw std::runtime_error("a demo account's channel did not become ready");
    ChatService *shown = service.get();
    // Stored only once the channel is ready, so a failed sign-in leaves no entry and the next
    // request tries again.
    _services[phone] = std::move(service);
    co_return shown;
}

} // namespace wexa::screens
