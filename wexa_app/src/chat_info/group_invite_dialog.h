#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace wexa
{

class ChatService;

// The text a group invitation travels as (QR code, scan field).
inline const QString kGroupCodePrefix = QStringLiteral("wexagroup:");

// Asks the server for a fresh invitation token and shows it as text and as a QR code.
// Keys: "group-invite-dialog", "invite-token", "invite-copy", "invite-close".
QCoro::Task<void> showGroupInviteDialog(QWidget *context, ChatService &chat,
                                        QString conversationId);

} // namespace wexa
