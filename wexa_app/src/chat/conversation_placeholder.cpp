/*
 * Fills the scaffold's body with a fixed hint and icon; the conversation id is only kept for
 * callers to read and loads nothing.
 */
#include "conversation_placeholder.h"

#include "ui/icons.h"
#include "ui/theme.h"

namespace wexa
{

ConversationPlaceholder::ConversationPlaceholder(const QString &conversationId,
                                                 const QString &title, QWidget *parent)
    : BizScaffold(title, parent), _conversationId(conversationId)
{
    setObjectName(QStringLiteral("chat-conversation-placeholder"));
    setBody(emptyHint(QStringLiteral("会话界面即将推出，暂时无法在这里查看和发送消息"),
                      appIcon(AppIcon::Chat, theme::kHintIcon, 52)));
}

} // namespace wexa
