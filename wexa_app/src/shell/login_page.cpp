/*
 * Shows the sign-in form and turns a password, an SMS registration or a stored refresh token into
 * an opened ChatService, which is moved into the _onLoggedIn callback. The state sits in plain
 * fields such as _registerMode, _submitting, _restoring, _countdown and _error; methods change
 * these and then call _render, which rewrites the widgets that _build made once. Store and network
 * work runs in detached coroutines, so the page may be destroyed while one of them is suspended.
 * They therefore keep a QPointer to the page and test it after waiting, before they touch its
 * members again.
 */
#include "login_page.h"

#include "forgot_password_page.h"

#include "api_exception.h"
#include "app_constants.h"
#include "app_database.h"
#include "chat_dao.h"
#include "chat_service.h"
#include "rest_client.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/store_error.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace wexa
{

namespace
{

constexpr int kLoginCardWidth = 380;
constexpr int kCountdownSeconds = 60;
constexpr int kRegisteredMessageMs = 3000;
constexpr int kCodeSentMessageMs = 4000;

// Accepts a 1, then a digit from 3 to 9, then nine more digits, 11 in total. 12345678901 has the
// right length but fails on its second digit. Both registration and the code request are held back
// until this passes.
bool looksLikePhone(const QString &text)
{
    static const QRegularExpression phone(QStringLiteral("^1[3-9]\\d{9}$"));
    return phone.match(text).hasMatch();
}

// Needs at least one digit, so an empty text fails. The pattern is static and is built on the
// first call.
bool isDigits(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    return digits.match(text).hasMatch();
}

// Treats the field as optional: unless the answer is an object with a string under dev_code, the
// result is empty and _sendCode shows its ordinary message. A number in that place counts as
// absent.
QString devCodeOf(const Json &data)
{
    if (!data.is_object())
        return {};
    const auto it = data.find("dev_code");
    if (it == data.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// key and fallback are taken by value because the coroutine can outlast temporaries bound to
// reference parameters. The fallback stands in for a missing value only: a stored empty string is
// returned as it is.
QCoro::Task<QString> metaOr(db::ChatDao &dao, QString key, QString fallback)
{
    const std::optional<QString> value = co_await dao.metaValue(key);
    co_return value ? *value : fallback;
}

// A maxLength of 0 leaves Qt's own limit in place, as the account field wants. The validator
// filters typing and lets the field be empty, but Qt does not apply it to setText, which is one
// reason why _submit checks the account again.
QLineEdit *digitInput(const char *key, const QString &hint, int maxLength, QWidget *parent)
{
    auto *input = new QLineEdit(parent);
    input->setObjectName(QString::fromLatin1(key));
    input->setPlaceholderText(hint);
    input->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), input));
    if (maxLength > 0)
        input->setMaxLength(maxLength);
    return input;
}

} // namespace

LoginPage::LoginPage(db::AppDatabase &database, ShellConfig config, LoggedIn onLoggedIn,
                     QWidget *parent)
    : QWidget(parent), _database(database), _config(std::move(config)),
      _onLoggedIn(std::move(onLoggedIn)), _countdownTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("login-page"));
    _countdownTimer->setInterval(1000);
    // Ticks once a second. The timer stops itself at 0, and the _render that follows enables the
    // send button again.
    connect(_countdownTimer, &QTimer::timeout, this, [this] {
        _countdown = qMax(0, _countdown - 1);
        if (_countdown == 0)
            _countdownTimer->stop();
        _render();
    });
    // _build must come first because _render writes to the widgets it creates. Both must come
    // before the coroutines below, which may call _render as soon as they run.
    _build();
    _render();
    // Independent of each other; none waits for another.
    runDetached(_loadLastAccount(), QStringLiteral("load last account failed: "));
    runDetached(_loadSite(), QStringLiteral("site info failed: "));
    runDetached(_tryAutoLogin(), QStringLiteral("auto login failed: "));
}

LoginPage::~LoginPage() = default;

// Moves the page's focus proxy, so a later setFocus on the page lands in the password field. Focus
// that is already in the account field is moved along; focus anywhere else is left alone, so the
// user is not interrupted.
void LoginPage::_preferPassword()
{
    const bool hadFocus = _account->hasFocus();
    setFocusProxy(_password);
    if (hadFocus)
        _password->setFocus(Qt::OtherFocusReason);
}

void LoginPage::_build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#login-page { background: %1; }").arg(theme::kLoginBackground.name()));

    auto *scroll = new QScrollArea(this);
    // The content grows with the viewport, and the stretches above the card and below the footer
    // then centre them. In a window that is too low, the form scrolls instead.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 24, 16, 24);
    column->addStretch(1);

    auto *card = new QWidget(content);
    card->setObjectName(QStringLiteral("login-card"));
    theme::setRole(card, "card");
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedWidth(kLoginCardWidth);
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(28, 28, 28, 22);
    form->setSpacing(12);

    // Brand block.
    auto *logo = new QLabel(QStringLiteral("Wexa"), card);
    logo->setObjectName(QStringLiteral("login-logo"));
    logo->setFixedSize(64, 64);
    logo->setAlignment(Qt::AlignCenter);
    logo->setAccessibleName(QStringLiteral("Wexa"));
    logo->setStyleSheet(QStringLiteral("background: %1; color: white; font-weight: bold; "
                                       "border-radius: 12px; font-size: 13pt;")
                            .arg(theme::kBrandGreen.name()));
    form->addWidget(logo, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Wexa"), card);
    theme::setRole(title, "title");
    title->setAlignment(Qt::AlignCenter);
    form->addWidget(title);
    _subtitle = new QLabel(card);
    _subtitle->setObjectName(QStringLiteral("login-subtitle"));
    theme::setRole(_subtitle, "secondary");
    _subtitle->setAlignment(Qt::AlignCenter);
    form->addWidget(_subtitle);
    form->addSpacing(6);

    _account = digitInput("login-account", {}, 0, card);
    auto *accountField = labeledField(QStringLiteral("账号"), _account, card);
    // labeledField hands back the wrapper, so the label is looked up inside it. _render needs it
    // to switch the caption between the two modes.
    _accountLabel = accountField->findChild<QLabel *>();
    form->addWidget(accountField);

    _password = new QLineEdit(card);
    _password->setObjectName(QStringLiteral("login-password"));
    _password->setPlaceholderText(QStringLiteral("8~64 位"));
    _password->setEchoMode(QLineEdit::Password);
    form->addWidget(labeledField(QStringLiteral("密码"), _password, card));

    // The code field and its button share one row widget, so _render can show or hide them
    // together with a single call.
    _codeRow = new QWidget(card);
    auto *codeLayout = new QHBoxLayout(_codeRow);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(8);
    _code = digitInput("register-code", QStringLiteral("6 位验证码"), 6, _codeRow);
    codeLayout->addWidget(labeledField(QStringLiteral("短信验证码"), _code, _codeRow), 1);
    _sendCodeButton = new QPushButton(_codeRow);
    _sendCodeButton->setObjectName(QStringLiteral("register-send-code"));
    _sendCodeButton->setMinimumWidth(104);
    _sendCodeButton->setCursor(Qt::PointingHandCursor);
    codeLayout->addWidget(_sendCodeButton, 0, Qt::AlignBottom);
    form->addWidget(_codeRow);

    _forgotRow = new QWidget(card);
    auto *forgotLayout = new QHBoxLayout(_forgotRow);
    forgotLayout->setContentsMargins(0, 0, 0, 0);
    forgotLayout->addStretch(1);
    _forgot = new QPushButton(QStringLiteral("忘记密码？"), _forgotRow);
    _forgot->setObjectName(QStringLiteral("login-forgot"));
    theme::setRole(_forgot, "text");
    _forgot->setCursor(Qt::PointingHandCursor);
    forgotLayout->addWidget(_forgot);
    form->addWidget(_forgotRow);

    _errorLabel = new QLabel(card);
    _errorLabel->setObjectName(QStringLiteral("login-error"));
    theme::setRole(_errorLabel, "error");
    _errorLabel->setWordWrap(true);
    form->addWidget(_errorLabel);

    _retry = new QPushButton(QStringLiteral("重试自动登录"), card);
    _retry->setObjectName(QStringLiteral("login-retry-auto"));
    _retry->setCursor(Qt::PointingHandCursor);
    form->addWidget(_retry);

    _submitButton = new QPushButton(card);
    _submitButton->setObjectName(QStringLiteral("login-submit"));
    theme::setRole(_submitButton, "primary");
    _submitButton->setMinimumHeight(40);
    _submitButton->setCursor(Qt::PointingHandCursor);
    // The spinner lies inside the button itself, centred by a layout. _render empties the button
    // text while busy so that the two do not overlap.
    auto *spinnerLayout = new QHBoxLayout(_submitButton);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    _spinner = new Spinner(18, Qt::white, _submitButton);
    spinnerLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    form->addWidget(_submitButton);

    _toggle = new QPushButton(card);
    _toggle->setObjectName(QStringLiteral("login-toggle"));
    theme::setRole(_toggle, "text");
    _toggle->setCursor(Qt::PointingHandCursor);
    form->addWidget(_toggle, 0, Qt::AlignHCenter);

    column->addWidget(card, 0, Qt::AlignHCenter);
    _footer = new QLabel(content);
    _footer->setObjectName(QStringLiteral("login-footer"));
    theme::setRole(_footer, "secondary");
    _footer->setAlignment(Qt::AlignCenter);
    column->addSpacing(12);
    // Full width: a centred label keeps the width of its first, shorter text.
    column->addWidget(_footer);
    column->addStretch(1);
    scroll->setWidget(content);

    // Keyboard: Enter moves on from the account and code, submits from the password.
    connect(_account, &QLineEdit::returnPressed, this, [this] { _password->setFocus(); });
    connect(_password, &QLineEdit::returnPressed, this,
            [this] { runDetached(_submit(), QStringLiteral("submit failed: ")); });
    // The code field submits directly, as the password field does. While a submit or restore is
    // running, _submit returns at once, so pressing Enter repeatedly does not send twice.
    connect(_code, &QLineEdit::returnPressed, this,
            [this] { runDetached(_submit(), QStringLiteral("submit failed: ")); });
    connect(_submitButton, &QPushButton::clicked, this,
            [this] { runDetached(_submit(), QStringLiteral("submit failed: ")); });
    connect(_sendCodeButton, &QPushButton::clicked, this,
            [this] { runDetached(_sendCode(), QStringLiteral("send code failed: ")); });
    connect(_retry, &QPushButton::clicked, this,
            [this] { runDetached(_tryAutoLogin(), QStringLiteral("auto login failed: ")); });
    connect(_forgot, &QPushButton::clicked, this, [this] {
        runDetached(_openForgotPassword(), QStringLiteral("forgot password failed: "));
    });
    connect(_toggle, &QPushButton::clicked, this, [this] { setRegisterMode(!_registerMode); });
    // One chain serves both modes, because Qt skips hidden and disabled widgets when Tab is
    // pressed. In sign-in mode the focus goes from the password past the hidden code row to the
    // forgotten-password button.
    setTabOrder(_account, _password);
    setTabOrder(_password, _code);
    setTabOrder(_code, _sendCodeButton);
    setTabOrder(_sendCodeButton, _forgot);
    setTabOrder(_forgot, _retry);
    setTabOrder(_retry, _submitButton);
    setTabOrder(_submitButton, _toggle);
    // The account is the starting point until _loadLastAccount fills it in and _preferPassword
    // points the proxy at the password.
    setFocusProxy(_account);
}

// Derives what the form shows from the state fields and changes none of them, so it can be called
// after any change and as often as needed.
void LoginPage::_render()
{
    // Restoring wins over the mode: the subtitle reports the automatic sign-in even if the user
    // has switched to registration meanwhile.
    _subtitle->setText(_restoring      ? QStringLiteral("正在恢复登录…")
                       : _registerMode ? QStringLiteral("注册新账号")
                                       : QStringLiteral("登录"));
    _accountLabel->setText(_registerMode ? QStringLiteral("手机号") : QStringLiteral("账号"));
    _account->setAccessibleName(_accountLabel->text());
    _account->setPlaceholderText(_registerMode
                                     ? QStringLiteral("11 位手机号，注册后自动分配 Wexa号")
                                     : QStringLiteral("Wexa号 或 手机号（纯数字）"));
    _codeRow->setVisible(_registerMode);
    // Sending wins over the countdown, which wins over the plain caption. With _countdown at 42
    // and no request running, the button reads "42s" and stays disabled until the count is 0.
    _sendCodeButton->setText(_sendingCode     ? QStringLiteral("发送中…")
                             : _countdown > 0 ? QStringLiteral("%1s").arg(_countdown)
                                              : QStringLiteral("发送验证码"));
    _sendCodeButton->setEnabled(!_sendingCode && _countdown == 0);
    _forgotRow->setVisible(!_registerMode);
    _forgot->setEnabled(!_submitting);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    // Offered after a restore that may succeed later, and hidden while the next attempt runs.
    _retry->setVisible(_restoreFailed && !_restoring);
    const bool busy = _submitting || _restoring;
    _submitButton->setEnabled(!busy);
    _submitButton->setText(busy            ? QString()
                           : _registerMode ? QStringLiteral("注册并登录")
                                           : QStringLiteral("登录"));
    // A busy button has no text, so a screen reader gets an explicit name. Otherwise the name
    // follows the text set just above, which is why this line comes after it.
    _submitButton->setAccessibleName(busy ? QStringLiteral("正在登录") : _submitButton->text());
    _spinner->setVisible(busy);
    _toggle->setEnabled(!_submitting);
    _toggle->setText(_registerMode ? QStringLiteral("已有账号？去登录")
                                   : QStringLiteral("没有账号？注册"));
    // _site holds the fallback values until _loadSite replaces them, so the footer is filled from
    // the first render on.
    _footer->setText(QStringLiteral("v") + QString::fromLatin1(kAppVersion) +
                     QStringLiteral(" · ") + _site.registrationNo);
}

// Passing std::nullopt clears the message. Since this also renders, callers set their other flags
// first and get one consistent update.
void LoginPage::_setError(std::optional<QString> text)
{
    _error = std::move(text);
    _render();
}

// Drops the error, which belonged to the mode being left. Typed text and a running countdown are
// kept, so switching back and forth does not allow an earlier resend.
void LoginPage::setRegisterMode(bool on)
{
    _registerMode = on;
    _error.reset();
    _render();
}

// Maps server codes to texts for this screen; 10006 and 10015 share one. _submit uses it for its
// server errors, while _sendCode handles 10011 itself before coming here and _tryAutoLogin has its
// own wording.
QString LoginPage::friendly(const ApiException &error)
{
    switch (error.code) {
    case 10002:
        return QStringLiteral("失败次数过多，账号已临时锁定，请 10 分钟后再试");
    case 10003:
        return QStringLiteral("设备数量已达上限（10 台）");
    case 10004:
        return QStringLiteral("账号不存在或密码错误");
    case 10006:
    case 10015:
        return QStringLiteral("该手机号已注册，请直接登录");
    case 10007:
        return QStringLiteral("格式不正确：账号为 Wexa号 或 11 位手机号，密码 8~64 位");
    case 10011:
        return QStringLiteral("验证码请求过于频繁，请稍后再试");
    case 10013:
        return QStringLiteral("短信服务暂不可用，请稍后再试");
    case 10014:
        return QStringLiteral("验证码发送失败，请稍后再试");
    case 10016:
        return QStringLiteral("验证码错误或已过期，请重新获取");
    case 10017:
        return QStringLiteral("该手机号今日验证码发送次数已达上限，请明天再试");
    case 10018:
        return QStringLiteral("请求过于频繁，请稍后再试");
    default:
        return QStringLiteral("%1（%2）").arg(error.message).arg(error.code);
    }
}

// Shared by _submit and _tryAutoLogin. The user fields are copied from auth unchanged, so the
// restore path has to fill them from the store before it calls this.
AuthSession LoginPage::sessionOf(const QString &baseUrl, const AuthData &auth,
                                 const QString &deviceId)
{
    AuthSession session;
    session.baseUrl = baseUrl;
    session.accessToken = auth.access;
    session.refreshToken = auth.refresh;
    session.userId = auth.user.id;
    session.wexaNo = auth.user.wexaNo;
    session.account = auth.user.account;
    session.role = auth.user.role;
    session.nickname = auth.user.nickname;
    session.avatarFileId = auth.user.avatarFileId;
    session.deviceId = deviceId;
    session.platform = QString::fromLatin1(kPlatform);
    return session;
}

// The id is reused across sign-ins. A new one is stored before it is returned, so if the write
// throws, the caller does not go on with an id that the next start would not know.
QCoro::Task<QString> LoginPage::ensureDeviceId(db::AppDatabase &database)
{
    db::ChatDao &dao = database.chatDao();
    const std::optional<QString> stored = co_await dao.metaValue(QStringLiteral("device_id"));
    if (stored && stored->size() >= 8)
        co_return *stored;
    // The system generator draws from the platform's secure source.
    QString id;
    // Sixteen values from 0 to 255 are written as two hex digits each, which gives 32 characters.
    // The zero padding keeps that length fixed: 10 becomes "0a", not "a".
    for (int i = 0; i < 16; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16,
                                       QLatin1Char('0'));
    co_await dao.setMetaValue(QStringLiteral("device_id"), id);
    co_return id;
}

QCoro::Task<void> LoginPage::_loadLastAccount()
{
    QPointer<LoginPage> self = this;
    try {
        const std::optional<QString> account =
            co_await _database.chatDao().metaValue(QStringLiteral("account"));
        // The field is tested after the wait because the user may have started typing meanwhile;
        // that input must not be overwritten.
        if (self && account && !account->isEmpty() && self->_account->text().isEmpty()) {
            self->_account->setText(*account);
            // With the account known, the keyboard starts at the password.
            self->_preferPassword();
        }
    } catch (const std::exception &e) {
        // A last account that cannot be read is simply not offered; a store that cannot be
        // used at all is said at once (the folder that cannot be written, a full disk).
        if (const auto text = storeFailureText(e); text && self)
            self->_setError(*text);
    }
}

// Runs beside the sign-in and blocks nothing. If the page is gone when the answer arrives, the
// answer is dropped.
QCoro::Task<void> LoginPage::_loadSite()
{
    QPointer<LoginPage> self = this;
    const SiteInfo site = co_await loadSiteInfo(_config.baseUrl);
    if (!self)
        co_return;
    _site = site;
    _render();
}

// Exchanges the stored refresh token for fresh ones and opens the chat service without asking for
// a password. Started by the constructor and by the retry button. With no stored token it ends
// silently and the plain form stays.
QCoro::Task<void> LoginPage::_tryAutoLogin()
{
    QPointer<LoginPage> self = this;
    // The database reference and a copy of the config are taken before the first wait, because the
    // steps below go on using them even when the page no longer exists.
    db::AppDatabase &database = _database;
    const ShellConfig config = _config;
    db::ChatDao &dao = database.chatDao();
    std::optional<QString> stored;
    try {
        stored = co_await dao.metaValue(QStringLiteral("auth.refresh"));
    } catch (const std::exception &e) {
        qWarning().noquote() << "read stored sign-in failed: " + QString::fromUtf8(e.what());
    }
    // _restoring is tested after the read, not before it: two runs may both be waiting for the
    // store. No wait lies between this test and setting the flag, so the second run sees it and
    // leaves. self is tested before _restoring, which belongs to the page.
    if (!stored || stored->isEmpty() || !self || _restoring)
        co_return;
    _restoring = true;
    _restoreFailed = false;
    _error.reset();
    _render();
    // C++ does not allow co_await inside a catch handler, so the handler just sets this flag and
    // the store is written after the try block.
    bool forget = false;
    try {
        RestClient rest(config.baseUrl);
        const AuthData fresh = co_await rest.refresh(*stored);
        const QString userId = co_await metaOr(dao, QStringLiteral("auth.user_id"), {});
        // Without a stored user id there is nobody to open a session for. The method then ends
        // with no error and the user signs in by hand.
        if (!userId.isEmpty()) {
            // The tokens come from the refresh answer, while the user fields are filled from what
            // the store remembers about the account.
            AuthData auth = fresh;
            auth.user.id = userId;
            bool ok = false;
            const qint64 wexaNo =
                (co_await metaOr(dao, QStringLiteral("auth.wexa_no"), {})).toLongLong(&ok);
            // A missing or non-numeric stored number becomes 0 and does not stop the sign-in.
            auth.user.wexaNo = ok ? wexaNo : 0;
            auth.user.account = co_await metaOr(dao, QStringLiteral("auth.account"), {});
            auth.user.role =
                co_await metaOr(dao, QStringLiteral("auth.role"), QStringLiteral("user"));
            auth.user.nickname = co_await metaOr(dao, QStringLiteral("auth.nickname"), {});
            auth.user.avatarFileId =
                co_await metaOr(dao, QStringLiteral("auth.avatar_file_id"), {});
            const QString deviceId = co_await ensureDeviceId(database);
            // The service is owned here until it is handed over. If the page has gone by then, the
            // unique_ptr destroys it.
            std::unique_ptr<ChatService> service = co_await ChatService::open(
                database, sessionOf(config.baseUrl, auth, deviceId), config.chatOptions);
            if (self)
                self->_onLoggedIn(std::move(service));
        }
    } catch (const ApiException &e) {
        // These two codes end the stored sign-in: the token is dropped and no error is shown.
        // Other server codes keep the token and offer the retry button.
        if (e.code == 10001 || e.code == 10008) {
            forget = true;
        } else if (self) {
            self->_error = QStringLiteral("自动登录暂不可用，请稍后重试");
            self->_restoreFailed = true;
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << "auto login failed: " + failureText(e);
        if (self) {
            // A store problem gets its own text when storeFailureText recognises it; everything
            // else is reported as a network failure. The token is kept in both cases.
            self->_error =
                storeFailureText(e).value_or(QStringLiteral("网络连接失败，未能自动恢复登录"));
            self->_restoreFailed = true;
        }
    }
    if (forget) {
        // The token is forgotten; the next start shows the plain sign-in.
        try {
            // An empty value counts as no token in the isEmpty test at the top, so later starts
            // skip the restore. If this write fails, it is logged and the next start tries the old
            // token again.
            co_await dao.setMetaValue(QStringLiteral("auth.refresh"), QString());
        } catch (const std::exception &e) {
            qWarning().noquote() << "forget stored sign-in failed: " + QString::fromUtf8(e.what());
        }
    }
    // Tested once more because the callback or the waits above may have ended the page's life.
    if (self) {
        self->_restoring = false;
        self->_render();
    }
}

// Checks the input, asks the server, then opens the chat service. Input errors return before
// _submitting is set, so the form stays usable.
QCoro::Task<void> LoginPage::_submit()
{
    if (_submitting || _restoring)
        co_return;
    QPointer<LoginPage> self = this;
    db::AppDatabase &database = _database;
    const ShellConfig config = _config;
    // The mode and the inputs are read once, before the first wait, so edits made while the
    // request runs cannot mix into it.
    const bool registerMode = _registerMode;
    const QString account = _account->text().trimmed();
    // Sent exactly as typed: spaces may be part of a password.
    const QString password = _password->text();
    const QString code = _code->text().trimmed();
    if (account.isEmpty() || password.isEmpty()) {
        _setError(QStringLiteral("请输入账号和密码"));
        co_return;
    }
    // Registration takes a phone number only, while sign-in takes any run of digits. The account
    // 10086 passes the sign-in check below but is refused here.
    if (registerMode && !looksLikePhone(account)) {
        _setError(QStringLiteral("请填写 11 位手机号，注册后自动分配 Wexa号"));
        co_return;
    }
    if (registerMode && code.isEmpty()) {
        _setError(QStringLiteral("请填写短信验证码"));
        co_return;
    }
    if (!registerMode && !isDigits(account)) {
        _setError(QStringLiteral("账号为纯数字：Wexa号 或 11 位手机号"));
        co_return;
    }
    // Set before _setError, whose render then clears the old message and shows the spinner in one
    // step.
    _submitting = true;
    _setError(std::nullopt);
    try {
        // The id is part of the device data sent to the server, so it must exist first. If the
        // store cannot provide it, no request is made.
        const QString deviceId = co_await ensureDeviceId(database);
        RestClient rest(config.baseUrl);
        const DeviceInfo device{deviceId, QString::fromLatin1(kPlatform),
                                QStringLiteral("Wexa Client")};
        AuthData auth;
        if (registerMode)
            auth = co_await rest.registerAccount(account, password, code, device);
        else
            auth = co_await rest.login(account, password, device);
        // Stored after the server has accepted the account, so a mistyped one does not replace the
        // remembered one. _loadLastAccount offers this value the next time the page is built.
        co_await database.chatDao().setMetaValue(QStringLiteral("account"), account);
        std::unique_ptr<ChatService> service = co_await ChatService::open(
            database, sessionOf(config.baseUrl, auth, deviceId), config.chatOptions);
        if (!self)
            co_return;
        // Posted on the window and not on the page, because the callback below may take the page
        // away while the message is still showing.
        if (registerMode)
            TransientMessage::post(
                self->window(), QStringLiteral("注册成功，你的 Wexa号：%1").arg(auth.user.wexaNo),
                kRegisteredMessageMs);
        // Reset before the callback, after which the page may no longer exist.
        self->_submitting = false;
        self->_onLoggedIn(std::move(service));
    } catch (const ApiException &e) {
        if (self)
            self->_error = friendly(e);
    } catch (const std::exception &e) {
        if (self)
            self->_error = storeFailureText(e).value_or(
                QStringLiteral("连接失败，请检查网络后重试（%1）").arg(failureText(e)));
    }
    // Reached after both kinds of error, and after success if the page is still there. The
    // handlers set _error directly, since this render shows it.
    if (self) {
        self->_submitting = false;
        self->_render();
    }
}

// Requests a registration code for the number in the account field. One request runs at a time,
// and a countdown blocks the next one.
QCoro::Task<void> LoginPage::_sendCode()
{
    if (_sendingCode || _countdown > 0)
        co_return;
    QPointer<LoginPage> self = this;
    const QString phone = _account->text().trimmed();
    if (!looksLikePhone(phone)) {
        _setError(QStringLiteral("请先填写 11 位手机号"));
        co_return;
    }
    _sendingCode = true;
    _setError(std::nullopt);
    try {
        RestClient rest(_config.baseUrl);
        const Json data = co_await rest.sendRegisterCode(phone);
        if (self) {
            const QString devCode = devCodeOf(data);
            TransientMessage::post(
                self,
                devCode.isEmpty() ? QStringLiteral("验证码已发送，5 分钟内有效")
                                  : QStringLiteral("验证码已发送（开发模式：%1）").arg(devCode),
                kCodeSentMessageMs);
            // Renders at once, but the button still reads as sending, because _sendingCode wins in
            // _render until it is cleared at the end.
            self->_startCountdown();
        }
    } catch (const ApiException &e) {
        if (self && e.code == 10011) {
            // A code may already be on its way: wait like after a successful send.
            self->_startCountdown();
            self->_error = QStringLiteral("发送过于频繁，请稍后重试；如已收到验证码可直接使用");
        } else if (self) {
            self->_error = friendly(e);
        }
    } catch (const std::exception &e) {
        if (self)
            self->_error = QStringLiteral("发送失败，请检查网络后重试（%1）").arg(failureText(e));
    }
    if (self) {
        self->_sendingCode = false;
        self->_render();
    }
}

// Starts again from 60: the first tick shows 59, and after 60 ticks the button is usable. Starting
// a QTimer that is already running restarts its interval.
void LoginPage::_startCountdown()
{
    _countdown = kCountdownSeconds;
    _countdownTimer->start();
    _render();
}

// Waits for the pushed page to finish and takes its result as a phone number. With no navigator,
// or during a submit, nothing opens.
QCoro::Task<void> LoginPage::_openForgotPassword()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || _submitting)
        co_return;
    QPointer<LoginPage> self = this;
    const QVariant phone = co_await navigator->push(new ForgotPasswordPage(_config.baseUrl));
    if (!self)
        co_return;
    // An empty result leaves the form as it was. Otherwise the number replaces the account, and
    // the old error, which concerned the earlier input, is cleared.
    if (const QString text = phone.toString(); !text.isEmpty()) {
        _account->setText(text);
        _setError(std::nullopt);
    }
}

} // namespace wexa
