#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace wexa
{

class Navigator;

// How a screen anywhere in a window opens a conversation without knowing the chats tab: the
// home shell registers an opener for its navigator, screens call openConversation().
using ConversationOpener = std::function<void(const QString &conversationId, const QString &title,
                                              const std::optional<QString> &messageId)>;

// Registers the opener of a navigator's window for as long as owner lives.
void setConversationOpener(Navigator *navigator, QObject *owner, ConversationOpener opener);

// Opens a conversation (at a message when one is given) in from's window; false (and a log
// line) when no opener is registered there.
bool openConversation(QWidget *from, const QString &conversationId, const QString &title,
                      const std::optional<QString> &messageId = std::nullopt);

// Pushes a page (taken over) on from's navigator without waiting for its result.
void pushScreen(QWidget *from, QWidget *page);

} // namespace wexa
