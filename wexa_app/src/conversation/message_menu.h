#pragma once

#include "tables.h"

#include <QList>
#include <QString>

#include <functional>

// The choices offered for a message and the conversations it can be forwarded to.
namespace wexa::message_menu
{

enum class Entry { copy, forward, reply, report, recall, remove };

// The entries for a message, in their order; none for recalled messages and system lines.
QList<Entry> entriesOf(const db::Message &message, bool mine);
QString textOf(Entry entry);
// The entry's control key ("message-menu-copy", ...).
QString keyOf(Entry entry);

constexpr int kForwardLimit = 20;
// Every stored conversation but the current one, newest last message first (none counts as
// 0), at most 20.
QList<db::Conversation> forwardCandidates(const QList<db::Conversation> &all,
                                          const QString &currentId);
// How a forward target is named: the stored name, the peer's account, the conversation id
// when the peer's number is unknown, else "Wexa号 " and the number.
QString forwardLabel(const db::Conversation &conversation);

// The reasons a message can be reported for.
QStringList reportReasons();

} // namespace wexa::message_menu
