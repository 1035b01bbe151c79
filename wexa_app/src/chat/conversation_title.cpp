/*
 * Picks the first usable name for a conversation, from the stored name down to its id.
 */
#include "conversation_title.h"

namespace wexa
{

QString conversationTitle(const db::Conversation &row,
                          const std::function<QString(const QString &userId)> &memberName)
{
    if (!row.name.isEmpty())
        return row.name;
    // A missing peer becomes an empty string and skips the lookup.
    const QString peer = row.peerUserId.value_or(QString());
    if (!peer.isEmpty() && memberName) {
        // memberName answers with the id itself when it knows no name.
        const QString name = memberName(peer);
        if (name != peer)
            return name;
    }
    // An empty account is treated like a missing one.
    if (row.peerAccount && !row.peerAccount->isEmpty())
        return *row.peerAccount;
    if (!row.peerWexaNo)
        return row.id;
    return QStringLiteral("Wexa号 %1").arg(*row.peerWexaNo);
}

} // namespace wexa
