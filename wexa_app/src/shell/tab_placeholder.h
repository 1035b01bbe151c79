#pragma once

#include <QWidget>

namespace wexa
{

// What a tab shows until its own screen exists: its title and a plain note.
QWidget *tabPlaceholder(const QString &title, const QString &note, QWidget *parent = nullptr);

// The right pane of the wide layout for tabs other than the chats: "选择一个会话开始聊天".
QWidget *detailPlaceholder(QWidget *parent = nullptr);

} // namespace wexa
