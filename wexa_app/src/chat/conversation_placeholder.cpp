#include "conversation_placeholder.h"

#include "app_theme.h"
#include "chat/chat_icons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace wexa
{

ConversationPlaceholder::ConversationPlaceholder(const QString &conversationId,
                                                 const QString &title, QWidget *parent)
    : QWidget(parent), _conversationId(conversationId)
{
    setObjectName(QStringLiteral("chat-conversation-placeholder"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::kScaffoldBackground);
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QLabel(title, this);
    header->setObjectName(QStringLiteral("chat-conversation-title"));
    header->setAlignment(Qt::AlignCenter);
    header->setFixedHeight(48);
    header->setStyleSheet(QStringLiteral("background: #EDEDED; color: #1A1A1A; font-size: 16px;"
                                         "border-bottom: 1px solid #DEDEDE;"));
    layout->addWidget(header);

    layout->addStretch(2);
    auto *icon = new QLabel(this);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(chat_icons::chatBubble(QColor(0xC8, 0xC8, 0xC8)).pixmap(64, 64));
    layout->addWidget(icon);
    auto *note = new QLabel(QStringLiteral("会话界面即将推出，暂时无法在这里查看和发送消息"), this);
    note->setObjectName(QStringLiteral("chat-conversation-note"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #888888; font-size: 13px; margin: 12px 24px;"));
    layout->addWidget(note);
    layout->addStretch(3);
}

} // namespace wexa
