/*
 * Settles on a label by early returns, treating an empty name or account as missing, so neither
 * yields a blank label.
 */
#include "conversation_label.h"

namespace wexa
{

QString conversationLabel(const db::Conversation &row)
{
    if (!row.name.isEmpty())
        return row.name;
    if (row.peerAccount && !row.peerAccount->isEmpty())
        return *row.peerAccount;
    if (!row.peerWexaNo)
        return row.id;
    return QStringLiteral("Wexa号 %1").arg(*row.peerWexaNo);
}

} // namespace wexa
