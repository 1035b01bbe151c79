#pragma once

#include "tables.h"

#include <QString>

namespace wexa
{

// A stored conversation's name for search results: its name, else the peer's account name,
// else its id when the peer's number is unknown, else "Wexa号 " and the number.
QString conversationLabel(const db::Conversation &row);

} // namespace wexa
