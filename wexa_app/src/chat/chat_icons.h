#pragma once

#include <QColor>
#include <QIcon>

namespace wexa::chat_icons
{

// Line icons of the conversation list, drawn at any scale.
QIcon search(const QColor &color);
QIcon plus(const QColor &color);
QIcon groupChat(const QColor &color);
QIcon addFriend(const QColor &color);
QIcon scan(const QColor &color);
QIcon payment(const QColor &color);
// A large outline speech bubble for the empty right pane.
QIcon chatBubble(const QColor &color);

} // namespace wexa::chat_icons
