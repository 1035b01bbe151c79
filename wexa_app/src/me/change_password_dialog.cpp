#include "change_password_dialog.h"

#include "api_exception.h"
#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
QLineEdit *secretField(const char *key, const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(key));
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    field->setEchoMode(QLineEdit::Password);
    return field;
}
} // namespace

std::optional<QString> ChangePasswordDialog::checkForm(const QString &oldPassword,
                                                       const QString &newPassword,
                                                       const QString &confirmation)
{
    if (oldPassword.isEmpty() || newPassword.isEmpty())
        return QStringLiteral("请输入原密码和新密码");
    if (newPassword.size() < 8 || newPassword.size() > 64)
        return QStringLiteral("新密码需为 8~64 位");
    if (newPassword != confirmation)
        return QStringLiteral("两次输入的新密码不一致");
    if (newPassword == oldPassword)
        return QStringLiteral("新密码不能与原密码相同");
    return std::nullopt;
}

ChangePasswordDialog::ChangePasswordDialog(ChatService &chat, QWidget *parent)
    : QDialog(parent), _chat(chat)
{
    setObjectName(QStringLiteral("change-password-dialog"));
    setWindowTitle(QStringLiteral("修改密码"));
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    auto *heading = new QLabel(QStringLiteral("修改密码"), this);
    theme::setRole(heading, "dialogTitle");
    layout->addWidget(heading);
    _old = secretField("pwd-old", QStringLiteral("原密码"), this);
    _new = secretField("pwd-new", QStringLiteral("新密码（8~64 位）"), this);
    _confirm = secretField("pwd-confirm", QStringLiteral("再次输入新密码"), this);
    layout->addWidget(_old);
    layout->addWidget(_new);
    layout->addWidget(_confirm);
    _errorLabel = new QLabel(this);
    _errorLabel->setObjectName(QStringLiteral("pwd-error"));
    _errorLabel->setWordWrap(true);
    theme::setRole(_errorLabel, "error");
    layout->addWidget(_errorLabel);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("取消"), this);
    _cancel->setObjectName(QStringLiteral("pwd-cancel"));
    theme::setRole(_cancel, "text");
    _submitButton = new QPushButton(this);
    _submitButton->setObjectName(QStringLiteral("pwd-submit"));
    theme::setRole(_submitButton, "primary");
    buttons->addWidget(_cancel);
    buttons->addWidget(_submitButton);
    layout->addSpacing(4);
    layout->addLayout(buttons);

    // Enter is handled by the fields, not by a default button.
    _cancel->setAutoDefault(false);
    _submitButton->setAutoDefault(false);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto submit = [this] {
        if (!_submitting)
            runDetached(_submit(), QStringLiteral("change password failed: "));
    };
    connect(_submitButton, &QPushButton::clicked, this, submit);
    connect(_confirm, &QLineEdit::returnPressed, this, submit);
    // Enter in the first two fields moves on instead of closing the dialog.
    connect(_old, &QLineEdit::returnPressed, _new, qOverload<>(&QWidget::setFocus));
    connect(_new, &QLineEdit::returnPressed, _confirm, qOverload<>(&QWidget::setFocus));
    _old->setFocus();
    _render();
}

QCoro::Task<bool> ChangePasswordDialog::ask(QWidget *context, ChatService &chat)
{
    auto *dialog = new ChangePasswordDialog(chat, context ? context->window() : nullptr);
    co_return co_await openAndWait(dialog) == QDialog::Accepted;
}

void ChangePasswordDialog::reject()
{
    if (!_submitting)
        QDialog::reject();
}

void ChangePasswordDialog::_render()
{
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    _cancel->setEnabled(!_submitting);
    _submitButton->setEnabled(!_submitting);
    _submitButton->setText(_submitting ? QStringLiteral("提交中…") : QStringLiteral("确认修改"));
}

QCoro::Task<void> ChangePasswordDialog::_submit()
{
    // Passwords are sent as typed: spaces may be part of them.
    const QString oldPassword = _old->text();
    const QString newPassword = _new->text();
    if (const auto failed = checkForm(oldPassword, newPassword, _confirm->text())) {
        _error = *failed;
        _render();
        co_return;
    }
    QPointer<ChangePasswordDialog> self(this);
    _submitting = true;
    _error.clear();
    _render();
    try {
        co_await _chat.changePassword(oldPassword, newPassword);
        if (self)
            accept();
        co_return;
    } catch (const ApiException &e) {
        if (!self)
            co_return;
        _error = e.code == 10004   ? QStringLiteral("原密码错误")
                 : e.code == 10007 ? QStringLiteral("新密码格式不正确（8~64 位）")
                                   : apiError(e);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _error = failureText(e);
    }
    _submitting = false;
    _render();
}

} // namespace wexa
