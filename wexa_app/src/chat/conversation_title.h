#pragma once

#include "tables.h"

#include <QString>

#include <functional>

namespace wexa
{

// The title of a conversation in lists: the stored name; else the peer's member name when the
// member cache knows one; else the peer's account name; else "Wexa号 " and the peer's number;
// else the conversation id.
QString conversationTitle(const db::Conversation &row,
                          const std::function<QString(const QString &userId)> &memberName);

} // namespace wexa
