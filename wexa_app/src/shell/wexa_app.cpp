#include "wexa_app.h"

#include "home_shell.h"
#include "login_page.h"
#include "store_notice.h"

#include "app_database.h"
#include "audio_recorder.h"
#include "call/call_host.h"
#include "call/call_service.h"
#include "chat_service.h"
#include "ui/detached.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QDebug>
#include <QPointer>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace wexa
{

WexaApp::WexaApp(ShellConfig config, QWidget *parent)
    : QWidget(parent), _config(std::move(config)),
      _database(_config.databasePath.isEmpty()
                    ? std::make_unique<db::AppDatabase>()
                    : std::make_unique<db::AppDatabase>(_config.databasePath)),
      _navigator(new Navigator(this))
{
    theme::install();
    setObjectName(QStringLiteral("wexa-app"));
    setWindowTitle(QStringLiteral("Wexa"));
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The call overlay lies over every page, pushed ones included.
    layout->addWidget(new CallHost(_navigator));
    // The host gives the window's focus to this widget: it goes on to the page's control.
    setFocusProxy(_navigator);
    // A damaged store is rebuilt on the database's worker; the user hears of it once.
    connect(_database.get(), &db::AppDatabase::storeRebuilt, this,
            [this](const db::StoreRebuild &rebuild) {
                runDetached(showStoreRebuildNotice(this, rebuild),
                            QStringLiteral("store notice failed: "));
            });
    _showLogin();
}

WexaApp::~WexaApp()
{
    // Screens go before the services and the database they use; the call service ends its
    // call at once (its media steps do not wait).
    runDetached(CallService::shutdown(), QStringLiteral("call shutdown failed: "));
    delete _navigator;
    _navigator = nullptr;
    _chat.reset();
}

void WexaApp::_showLogin()
{
    auto *login = new LoginPage(
        *_database, _config, [self = QPointer<WexaApp>(this)](std::unique_ptr<ChatService> chat) {
            if (self)
                self->_onLoggedIn(std::move(chat));
        });
    _navigator->setRoot(login);
    login->setFocus();
}

void WexaApp::_onLoggedIn(std::unique_ptr<ChatService> chat)
{
    // The first voice note or call must not wait for the audio system to load.
    platform::AudioRecorder::warmUp();
    _startCallService(*chat);
    _chat = std::move(chat);
    auto *home = new HomeShell(*_chat, _navigator, [self = QPointer<WexaApp>(this)] {
        if (self)
            runDetached(self->logout(), QStringLiteral("logout failed: "));
    });
    _navigator->setRoot(home);
    Q_EMIT signedIn();
}

QCoro::Task<void> WexaApp::logout()
{
    // Sign-out and a lost authorisation may both ask at once; one sign-out is enough.
    if (_loggingOut)
        co_return;
    _loggingOut = true;
    QPointer<WexaApp> self = this;
    co_await _shutdownCallService();
    if (!self)
        co_return;
    if (ChatService *chat = _chat.get()) {
        try {
            co_await chat->logout();
        } catch (const std::exception &e) {
            qWarning().noquote() << "logout failed: " + QString::fromUtf8(e.what());
        }
    }
    if (!self)
        co_return;
    _loggingOut = false;
    // The home shell goes first (it watches the service); both leave once the event loop
    // is back, in that order, so that no handler still running touches a freed service.
    _showLogin();
    if (_chat)
        _chat.release()->deleteLater();
    Q_EMIT signedOut();
}

void WexaApp::_startCallService(ChatService &chat)
{
    CallService::init(chat);
}

QCoro::Task<void> WexaApp::_shutdownCallService()
{
    co_await CallService::shutdown();
}

} // namespace wexa
