/*
 * Opens the conversation list on the demo service and drives it: wait for the rows, then select
 * one or open the menu.
 */
#include "shots_chat.h"

#include "chat/chat_page.h"
#include "chat/conversation_list_model.h"
#include "chat_service.h"

#include <QToolButton>

namespace wexa::screens
{

QCoro::Task<QWidget *> chatPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return new ChatPage(*service, nullptr);
}

bool chatPageLoaded(QWidget *page)
{
    // The demo world has four conversations.
    return static_cast<ChatPage *>(page)->model()->rowCount() >= 4;
}

// Reads row 0 without checking that it exists, so chatPageLoaded has to hold first.
void chatPageSelectFirst(QWidget *page)
{
    auto *chat = static_cast<ChatPage *>(page);
    chat->openConversation(chat->model()->idAt(0), chat->model()->titleAt(0));
}

void chatPageOpenMenu(QWidget *page)
{
    page->findChild<QToolButton *>(QStringLiteral("chat-plus"))->click();
}

} // namespace wexa::screens
