/*
 * Works out which menu entries a message gets, the label and control key of an entry, and where a
 * message can be forwarded. The functions keep no state and work on their arguments alone. A
 * caller takes the list from entriesOf and looks up each entry with textOf and keyOf;
 * conversations from forwardCandidates are named by forwardLabel.
 */
#include "message_menu.h"

#include "format.h"

#include <algorithm>

namespace wexa::message_menu
{

// The order of the appends is the order of the menu. One's own text message with state 0 and a
// message id gives copy, forward, reply, recall, remove; from someone else, report takes the place
// of recall.
QList<Entry> entriesOf(const db::Message &message, bool mine)
{
    if (message.state == 1 || message.type == kSystemMessage)
        return {};
    QList<Entry> entries;
    if (message.type == kTextMessage)
        entries.append(Entry::copy);
    entries.append(Entry::forward);
    // A reply needs a message id, and an absent one and an empty one both rule it out.
    if (message.state == 0 && message.msgId && !message.msgId->isEmpty())
        entries.append(Entry::reply);
    entries.append(mine ? Entry::recall : Entry::report);
    entries.append(Entry::remove);
    return entries;
}

QString textOf(Entry entry)
{
    switch (entry) {
    case Entry::copy:
        return QStringLiteral("复制");
    case Entry::forward:
        return QStringLiteral("转发");
    case Entry::reply:
        return QStringLiteral("回复");
    case Entry::report:
        return QStringLiteral("举报");
    case Entry::recall:
        return QStringLiteral("撤回");
    case Entry::remove:
        return QStringLiteral("删除");
    }
    return {};
}

QString keyOf(Entry entry)
{
    switch (entry) {
    case Entry::copy:
        return QStringLiteral("message-menu-copy");
    case Entry::forward:
        return QStringLiteral("message-menu-forward");
    case Entry::reply:
        return QStringLiteral("message-menu-reply");
    case Entry::report:
        return QStringLiteral("message-menu-report");
    case Entry::recall:
        return QStringLiteral("message-menu-recall");
    case Entry::remove:
        return QStringLiteral("message-menu-delete");
    }
    return {};
}

QList<db::Conversation> forwardCandidates(const QList<db::Conversation> &all,
                                          const QString &currentId)
{
    QList<db::Conversation> candidates;
    for (const db::Conversation &c : all) {
        if (c.id != currentId)
            candidates.append(c);
    }
    // The stable sort keeps the incoming order among conversations with equal times, including
    // those without a time.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const db::Conversation &a, const db::Conversation &b) {
                         return a.lastAt.value_or(0) > b.lastAt.value_or(0);
                     });
    // Cut after sorting, so that of 25 candidates the 5 oldest are dropped.
    if (candidates.size() > kForwardLimit)
        candidates.resize(kForwardLimit);
    return candidates;
}

QString forwardLabel(const db::Conversation &conversation)
{
    if (!conversation.name.isEmpty())
        return conversation.name;
    if (conversation.peerAccount && !conversation.peerAccount->isEmpty())
        return *conversation.peerAccount;
    // Must come before the number is dereferenced below.
    if (!conversation.peerWexaNo)
        return conversation.id;
    return QStringLiteral("Wexa号 %1").arg(*conversation.peerWexaNo);
}

QStringList reportReasons()
{
    return {QStringLiteral("垃圾广告"), QStringLiteral("色情低俗"), QStringLiteral("诈骗欺诈"),
            QStringLiteral("人身攻击"), QStringLiteral("其他违规")};
}

} // namespace wexa::message_menu
