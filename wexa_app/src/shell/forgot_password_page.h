#pragma once

#include "ui/biz_scaffold.h"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace wexa
{

class ApiException;
class Spinner;

// Password reset by SMS code, before anybody is signed in. Pushed from the sign-in screen;
// pops with the phone number it reset.
// Keys: "forgot-phone", "forgot-code", "forgot-send", "forgot-password", "forgot-confirm",
// "forgot-submit", "forgot-error".
class ForgotPasswordPage : public BizScaffold
{
    Q_OBJECT
public:
    explicit ForgotPasswordPage(QString baseUrl, QWidget *parent = nullptr);

    static QString friendly(const ApiException &error);

private:
    void _render();
    QCoro::Task<void> _sendCode();
    QCoro::Task<void> _submit();
    void _startCountdown();

    QString _baseUrl;
    bool _sending = false;
    bool _submitting = false;
    int _countdown = 0;
    QTimer *_countdownTimer;
    std::optional<QString> _error;

    QLineEdit *_phone;
    QLineEdit *_code;
    QPushButton *_send;
    QLineEdit *_password;
    QLineEdit *_confirm;
    QLabel *_errorLabel;
    QPushButton *_submitButton;
    Spinner *_spinner;
};

} // namespace wexa
