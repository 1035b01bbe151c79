/*
 * Lets a user request an SMS code and set a new password with it. The form is built once, and the
 * send button, error line and submit button are then drawn by _render from a few state members:
 * the busy flags, the countdown and the current error. _sendCode and _submit follow the same
 * course: refuse to run twice, check the input, set the busy flag, call the server and turn a
 * failure into readable text. A successful send starts a countdown that blocks resending; a
 * successful reset pops the page with the phone number as its result.
 */
#include "forgot_password_page.h"

#include "api_exception.h"
#include "rest_client.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
constexpr int kCardWidth = 380;

bool isPhone(const QString &text)
{
    // A 1, a digit from 3 to 9 and nine more digits make 11 in all; a number starting with 12 is
    // refused. The static expression is built once and reused.
    static const QRegularExpression phone(QStringLiteral("^1[3-9]\\d{9}$"));
    return phone.match(text).hasMatch();
}

QLineEdit *field(const char *key, const QString &hint, QWidget *parent)
{
    auto *input = new QLineEdit(parent);
    input->setObjectName(QString::fromLatin1(key));
    input->setPlaceholderText(hint);
    return input;
}

void digitsOnly(QLineEdit *input, int maxLength)
{
    // The pattern also accepts empty text, so the field can be cleared. The validator is a child
    // of the input and is deleted with it.
    input->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), input));
    input->setMaxLength(maxLength);
}
} // namespace

ForgotPasswordPage::ForgotPasswordPage(QString baseUrl, QWidget *parent)
    : BizScaffold(QStringLiteral("找回密码"), parent), _baseUrl(std::move(baseUrl)),
      _countdownTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("forgot-password-page"));
    _countdownTimer->setInterval(1000);
    // Runs once a second while a countdown is active. The timer stops itself at 0, and the render
    // in the same tick enables the send button again.
    connect(_countdownTimer, &QTimer::timeout, this, [this] {
        _countdown = qMax(0, _countdown - 1);
        if (_countdown == 0)
            _countdownTimer->stop();
        _render();
    });

    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 24, 16, 24);

    auto *card = new QWidget(content);
    card->setObjectName(QStringLiteral("forgot-card"));
    theme::setRole(card, "card");
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedWidth(kCardWidth);
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(24, 24, 24, 22);
    form->setSpacing(12);

    auto *heading = new QLabel(QStringLiteral("通过手机短信重置密码"), card);
    theme::setRole(heading, "title");
    form->addWidget(heading);
    auto *explain = new QLabel(QStringLiteral("验证码将发送到账号绑定的手机号"), card);
    theme::setRole(explain, "secondary");
    form->addWidget(explain);
    form->addSpacing(4);

    _phone = field("forgot-phone", QStringLiteral("11 位手机号"), card);
    digitsOnly(_phone, 11);
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    form->addWidget(labeledField(QStringLiteral("手机号"), _phone, card));

    auto *codeRow = new QWidget(card);
    auto *codeLayout = new QHBoxLayout(codeRow);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(8);
    _code = field("forgot-code", QStringLiteral("短信验证码"), codeRow);
    digitsOnly(_code, 6);
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    codeLayout->addWidget(labeledField(QStringLiteral("验证码"), _code, codeRow), 1);
    _send = new QPushButton(codeRow);
    _send->setObjectName(QStringLiteral("forgot-send"));
    _send->setMinimumWidth(112);
    _send->setCursor(Qt::PointingHandCursor);
    codeLayout->addWidget(_send, 0, Qt::AlignBottom);
    form->addWidget(codeRow);

    _password = field("forgot-password", QStringLiteral("8~64 位"), card);
    _password->setEchoMode(QLineEdit::Password);
    form->addWidget(labeledField(QStringLiteral("新密码"), _password, card));
    _confirm = field("forgot-confirm", QString(), card);
    _confirm->setEchoMode(QLineEdit::Password);
    form->addWidget(labeledField(QStringLiteral("再次输入新密码"), _confirm, card));

    _errorLabel = new QLabel(card);
    _errorLabel->setObjectName(QStringLiteral("forgot-error"));
    theme::setRole(_errorLabel, "error");
    _errorLabel->setWordWrap(true);
    form->addWidget(_errorLabel);

    _submitButton = new QPushButton(card);
    _submitButton->setObjectName(QStringLiteral("forgot-submit"));
    theme::setRole(_submitButton, "primary");
    _submitButton->setMinimumHeight(40);
    _submitButton->setCursor(Qt::PointingHandCursor);
    // The spinner sits inside the button, in the place of the caption that _render blanks during a
    // submission.
    auto *spinnerLayout = new QHBoxLayout(_submitButton);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    _spinner = new Spinner(18, Qt::white, _submitButton);
    spinnerLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    form->addWidget(_submitButton);

    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(content);
    setBody(scroll);

    // Enter walks down the form field by field and submits from the last one.
    connect(_phone, &QLineEdit::returnPressed, this, [this] { _code->setFocus(); });
    connect(_code, &QLineEdit::returnPressed, this, [this] { _password->setFocus(); });
    connect(_password, &QLineEdit::returnPressed, this, [this] { _confirm->setFocus(); });
    connect(_confirm, &QLineEdit::returnPressed, this,
            [this] { runDetached(_submit(), QStringLiteral("reset password failed: ")); });
    connect(_submitButton, &QPushButton::clicked, this,
            [this] { runDetached(_submit(), QStringLiteral("reset password failed: ")); });
    connect(_send, &QPushButton::clicked, this,
            [this] { runDetached(_sendCode(), QStringLiteral("send reset code failed: ")); });
    // Puts the send button between the code and the password, so Tab follows the order in which
    // the form is filled in.
    setTabOrder(_phone, _code);
    setTabOrder(_code, _send);
    setTabOrder(_send, _password);
    setTabOrder(_password, _confirm);
    setTabOrder(_confirm, _submitButton);
    setFocusProxy(_phone);
    // Gives the send and submit buttons their first captions and hides the empty error line and
    // the spinner.
    _render();
}

void ForgotPasswordPage::_render()
{
    // Sending takes precedence over the countdown: _sendCode starts the countdown while _sending
    // is still set, and the seconds appear only after the flag is cleared.
    _send->setText(_sending         ? QStringLiteral("发送中…")
                   : _countdown > 0 ? QStringLiteral("%1s 后重发").arg(_countdown)
                                    : QStringLiteral("获取验证码"));
    _send->setEnabled(!_sending && _countdown == 0 && !_submitting);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _submitButton->setEnabled(!_submitting);
    _submitButton->setText(_submitting ? QString() : QStringLiteral("重置密码"));
    // The caption is empty during a submission, so the accessible name is what still identifies
    // the button to a screen reader.
    _submitButton->setAccessibleName(QStringLiteral("重置密码"));
    _spinner->setVisible(_submitting);
}

QString ForgotPasswordPage::friendly(const ApiException &error)
{
    // Codes with wording specific to this form are handled here; the rest go to the general
    // apiError text. _sendCode treats 10011 itself and does not reach that case.
    switch (error.code) {
    case 10007:
        return QStringLiteral("新密码需为 8~64 位");
    case 10010:
        return QStringLiteral("该手机号未绑定 Wexa 账号，请确认后重试");
    case 10011:
        return QStringLiteral("发送过于频繁，请 1 分钟后再试");
    case 10012:
        return QStringLiteral("验证码错误或已过期，请重新获取");
    case 10013:
        return QStringLiteral("短信服务暂不可用，请稍后再试");
    case 10014:
        return QStringLiteral("短信发送失败，请稍后再试");
    case 10017:
        return QStringLiteral("该手机号今日验证码发送次数已达上限，请明天再试");
    case 10018:
        return QStringLiteral("请求过于频繁，请稍后再试");
    default:
        return apiError(error);
    }
}

QCoro::Task<void> ForgotPasswordPage::_sendCode()
{
    // Ends a repeated call while a request is running or the countdown has not reached 0.
    if (_sending || _countdown > 0)
        co_return;
    // The page may be closed during the request. From the wait on, members are reached only
    // through this pointer after a null test.
    QPointer<ForgotPasswordPage> self = this;
    const QString phone = _phone->text().trimmed();
    if (!isPhone(phone)) {
        _error = QStringLiteral("请填写 11 位手机号");
        _render();
        co_return;
    }
    _sending = true;
    _error.reset();
    _render();
    try {
        RestClient rest(_baseUrl);
        const Json data = co_await rest.sendPasswordResetCode(phone);
        if (self) {
            self->_startCountdown();
            QString devCode;
            // The reply may carry a code as a string. Each test guards the next one, so a reply of
            // another shape just leads to the ordinary message.
            if (data.is_object() && data.contains("dev_code") && data["dev_code"].is_string())
                devCode = QString::fromStdString(data["dev_code"].get<std::string>());
            toast(self, devCode.isEmpty() ? QStringLiteral("验证码已发送，请查看短信")
                                          : QStringLiteral("开发模式验证码：") + devCode);
        }
    } catch (const ApiException &e) {
        // The server refused because of an earlier request, so a code may already have arrived.
        // The countdown starts as after a success, and the text tells the user that such a code
        // can be used.
        if (self && e.code == 10011) {
            self->_startCountdown();
            self->_error = QStringLiteral("发送过于频繁，请稍后重试；如已收到验证码可直接使用");
        } else if (self) {
            self->_error = friendly(e);
        }
    } catch (const std::exception &e) {
        if (self)
            self->_error = QStringLiteral("网络异常，请稍后重试（%1）").arg(failureText(e));
    }
    // Reached after success and failure alike, so the busy flag does not stay set and lock the
    // send button.
    if (self) {
        self->_sending = false;
        self->_render();
    }
}

void ForgotPasswordPage::_startCountdown()
{
    // Sets 60 seconds, counted down by the one-second timer. The render at once disables the send
    // button, without waiting for the first tick.
    _countdown = 60;
    _countdownTimer->start();
    _render();
}

QCoro::Task<void> ForgotPasswordPage::_submit()
{
    // The disabled button alone does not prevent a second submission, because Enter in the
    // confirmation field also leads here.
    if (_submitting)
        co_return;
    QPointer<ForgotPasswordPage> self = this;
    const QString phone = _phone->text().trimmed();
    const QString code = _code->text().trimmed();
    // Taken as typed, unlike the phone and the code, because spaces can be part of a password.
    const QString password = _password->text();
    std::optional<QString> invalid;
    // The checks run in form order and the first failure wins, so one message is shown at a time.
    if (!isPhone(phone))
        invalid = QStringLiteral("请填写 11 位手机号");
    else if (code.size() < 4)
        invalid = QStringLiteral("请填写短信验证码");
    else if (const auto length = password.toUcs4().size(); length < 8 || length > 64)
        invalid = QStringLiteral("新密码需为 8~64 位");
    else if (password != _confirm->text())
        invalid = QStringLiteral("两次输入的新密码不一致");
    if (invalid) {
        _error = invalid;
        _render();
        co_return;
    }
    _submitting = true;
    _error.reset();
    _render();
    try {
        RestClient rest(_baseUrl);
        co_await rest.resetPassword(phone, code, password);
        if (self) {
            // On the window, so that it stays when this page closes.
            toast(self->window(), QStringLiteral("密码已重置，请用新密码登录"));
            self->_submitting = false;
            if (Navigator *navigator = Navigator::of(self))
                navigator->popPage(self, phone);
            co_return;
        }
    } catch (const ApiException &e) {
        if (self)
            self->_error = friendly(e);
    } catch (const std::exception &e) {
        if (self)
            self->_error = QStringLiteral("网络异常，请稍后重试（%1）").arg(failureText(e));
    }
    if (self) {
        self->_submitting = false;
        self->_render();
    }
}

} // namespace wexa
