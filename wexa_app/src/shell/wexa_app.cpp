#include "wexa_app.h"

#include "home_shell.h"
#include "login_page.h"

#include "app_database.h"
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
    layout->addWidget(_navigator);
    _showLogin();
}

WexaApp::~WexaApp()
{
    // Screens go before the service and the database they use.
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
    _navigator->setRoot(_wrapInCallHost(login));
    login->setFocus();
}

void WexaApp::_onLoggedIn(std::unique_ptr<ChatService> chat)
{
    _startCallService(*chat);
    _chat = std::move(chat);
    auto *home = new HomeShell(*_chat, _navigator, [self = QPointer<WexaApp>(this)] {
        if (self)
            runDetached(self->logout(), QStringLiteral("logout failed: "));
    });
    _navigator->setRoot(_wrapInCallHost(home));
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

QWidget *WexaApp::_wrapInCallHost(QWidget *page)
{
    // The call overlay wraps every page here once calls exist: new CallHost(page).
    return page;
}

void WexaApp::_startCallService(ChatService &chat)
{
    // The app-wide call service attaches here: CallService::instance().init(chat).
    Q_UNUSED(chat);
}

QCoro::Task<void> WexaApp::_shutdownCallService()
{
    // The app-wide call service shuts down here before the chat service logs out.
    co_return;
}

} // namespace wexa
