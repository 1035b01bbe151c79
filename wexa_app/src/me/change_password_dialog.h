#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace wexa
{

class ChatService;

// "修改密码": old password, new password (8 to 64 characters) and its confirmation, checked
// here before the server is asked; the dialog stays open with the server's refusal in red.
// Keys: "pwd-old", "pwd-new", "pwd-confirm", "pwd-error", "pwd-cancel", "pwd-submit".
class ChangePasswordDialog : public QDialog
{
    Q_OBJECT
public:
    ChangePasswordDialog(ChatService &chat, QWidget *parent = nullptr);

    // Opens the dialog over context's window; true when the password was changed.
    static QCoro::Task<bool> ask(QWidget *context, ChatService &chat);
    // The first failed check of the form, or none when it may be sent.
    static std::optional<QString> checkForm(const QString &oldPassword, const QString &newPassword,
                                            const QString &confirmation);

    // Esc and "取消" do nothing while the change is being sent.
    void reject() override;

private:
    QCoro::Task<void> _submit();
    void _render();

    ChatService &_chat;
    bool _submitting = false;
    QString _error;
    QLineEdit *_old;
    QLineEdit *_new;
    QLineEdit *_confirm;
    QLabel *_errorLabel;
    QPushButton *_cancel;
    QPushButton *_submitButton;
};

} // namespace wexa
