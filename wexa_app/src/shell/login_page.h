#pragma once

#include "shell_config.h"
#include "site_info.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace wexa
{

class ApiException;
class ChatService;
class Spinner;
namespace db
{
class AppDatabase;
}

// The sign-in screen: password sign-in, registration with an SMS code, and automatic sign-in
// with the stored refresh token. Hands the opened chat service to onLoggedIn.
// Keys: "login-account", "login-password", "register-code", "register-send-code",
// "login-forgot", "login-retry-auto", "login-submit", "login-toggle", and "login-error",
// "login-subtitle", "login-footer" for the texts.
class LoginPage : public QWidget
{
    Q_OBJECT
public:
    using LoggedIn = std::function<void(std::unique_ptr<ChatService>)>;

    LoginPage(db::AppDatabase &database, ShellConfig config, LoggedIn onLoggedIn,
              QWidget *parent = nullptr);
    ~LoginPage() override;

    bool isRegisterMode() const { return _registerMode; }
    bool isSubmitting() const { return _submitting; }
    bool isRestoring() const { return _restoring; }
    int countdown() const { return _countdown; }
    std::optional<QString> error() const { return _error; }

    // The friendly text of a server code on this screen.
    static QString friendly(const ApiException &error);

    // The device id of this installation: the stored one when it has at least 8 characters,
    // otherwise a new random 32-hex-digit id, stored.
    static QCoro::Task<QString> ensureDeviceId(db::AppDatabase &database);

    // The session a successful sign-in or registration opens on this device.
    static AuthSession sessionOf(const QString &baseUrl, const AuthData &auth,
                                 const QString &deviceId);

public Q_SLOTS:
    void setRegisterMode(bool on);

private:
    void _build();
    void _render();
    // Sends the page's focus to the password field (the account is filled in).
    void _preferPassword();
    void _setError(std::optional<QString> text);
    QCoro::Task<void> _loadLastAccount();
    QCoro::Task<void> _loadSite();
    QCoro::Task<void> _tryAutoLogin();
    QCoro::Task<void> _submit();
    QCoro::Task<void> _sendCode();
    QCoro::Task<void> _openForgotPassword();
    void _startCountdown();

    db::AppDatabase &_database;
    ShellConfig _config;
    LoggedIn _onLoggedIn;

    bool _registerMode = false;
    bool _submitting = false;
    bool _sendingCode = false;
    bool _restoring = false;
    bool _restoreFailed = false;
    int _countdown = 0;
    QTimer *_countdownTimer;
    std::optional<QString> _error;
    SiteInfo _site = SiteInfo::fallback();

    QLabel *_subtitle;
    QLabel *_accountLabel;
    QLineEdit *_account;
    QLineEdit *_password;
    QWidget *_codeRow;
    QLineEdit *_code;
    QPushButton *_sendCodeButton;
    QWidget *_forgotRow;
    QPushButton *_forgot;
    QLabel *_errorLabel;
    QPushButton *_retry;
    QPushButton *_submitButton;
    Spinner *_spinner;
    QPushButton *_toggle;
    QLabel *_footer;
};

} // namespace wexa
