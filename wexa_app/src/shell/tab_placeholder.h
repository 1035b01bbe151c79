#pragma once

#include <QWidget>

#include <functional>

namespace wexa
{

class ChatService;

// What a tab shows until its own screen exists: its title and a plain note.
QWidget *tabPlaceholder(const QString &title, const QString &note, QWidget *parent = nullptr);

// The "我" tab until the account screens exist: who is signed in, and signing out
// (key "me-logout"), which asks first.
QWidget *mePlaceholder(ChatService &chat, std::function<void()> onLogout,
                       QWidget *parent = nullptr);

// The right pane of the wide layout for tabs other than the chats: "选择一个会话开始聊天".
QWidget *detailPlaceholder(QWidget *parent = nullptr);

} // namespace wexa
