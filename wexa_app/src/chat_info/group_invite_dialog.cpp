/*
 * Fetches an invitation token for a group and presents it as a QR code, selectable text and a copy
 * button. The coroutine first awaits the service, then builds the dialog on the context's window
 * and awaits its closing through runDialog(). Failures and the copy confirmation are shown on the
 * context widget, which is tracked by a QPointer because it may be gone after the request.
 */
#include "group_invite_dialog.h"

#include "api_exception.h"
#include "chat_service.h"
#include "create_group_dialog.h"
#include "ui/api_error.h"
#include "ui/qr_code.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wexa
{

// The id is taken by value so that it lives in the coroutine frame across the waits; the service
// is held by reference and must outlive them.
QCoro::Task<void> showGroupInviteDialog(QWidget *context, ChatService &chat, QString conversationId)
{
    QPointer<QWidget> screen(context);
    QString token;
    try {
        token = co_await chat.createGroupInvite(conversationId);
    } catch (const ApiException &e) {
        if (screen)
            showFailure(screen, apiErrorText(e));
        co_return;
    }
    // An empty token or a vanished context ends the flow without any message.
    if (token.isEmpty() || !screen)
        co_return;

    auto *dialog = new QDialog(screen->window());
    dialog->setObjectName(QStringLiteral("group-invite-dialog"));
    dialog->setWindowTitle(QStringLiteral("群二维码"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("群二维码"), dialog);
    theme::setRole(title, "dialogTitle");
    layout->addWidget(title);
    auto *card = new QWidget(dialog);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("background: white; border: 1px solid #e4e4e4; border-radius: 12px;"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    // Only the QR code carries the prefix: token "abc" is encoded as "wexagroup:abc", while the
    // label and the clipboard get plain "abc".
    cardLayout->addWidget(new QrCodeView(kGroupCodePrefix + token, 220, card), 0, Qt::AlignCenter);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    auto *tokenLabel = new QLabel(token, dialog);
    tokenLabel->setObjectName(QStringLiteral("invite-token"));
    tokenLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tokenLabel->setAlignment(Qt::AlignCenter);
    tokenLabel->setWordWrap(true);
    theme::setRole(tokenLabel, "secondary");
    layout->addWidget(tokenLabel);
    auto *hint =
        new QLabel(QStringLiteral("朋友用 Wexa 扫一扫，或在扫一扫页输入邀请码入群"), dialog);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *copy = new QPushButton(QStringLiteral("复制邀请码"), dialog);
    copy->setObjectName(QStringLiteral("invite-copy"));
    auto *close = new QPushButton(QStringLiteral("关闭"), dialog);
    close->setObjectName(QStringLiteral("invite-close"));
    theme::setRole(close, "primary");
    buttons->addWidget(copy);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // The token is captured by copy and the clipboard is set regardless of the context; only the
    // confirmation needs it alive.
    QObject::connect(copy, &QPushButton::clicked, dialog, [screen, token] {
        QGuiApplication::clipboard()->setText(token);
        if (screen)
            showSuccess(screen, QStringLiteral("邀请码已复制"));
    });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    // The dialog deletes itself on closing, so nothing may touch it after the await below.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await runDialog(dialog);
}

} // namespace wexa
