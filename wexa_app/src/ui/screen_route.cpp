/*
 * Keeps one table that maps a navigator to the callback opening conversations in its window, and
 * finds the entry from whichever widget asks. Setting an opener replaces the navigator's earlier
 * one, and the entry goes when its owner or the navigator is destroyed. Pushing a page needs only
 * the navigator and does not consult the table.
 */
#include "screen_route.h"

#include "detached.h"
#include "navigator.h"

#include <QDebug>
#include <QHash>
#include <QPointer>

namespace wexa
{

namespace
{
struct Registered {
    QPointer<QObject> owner;
    ConversationOpener opener;
};

QHash<const Navigator *, Registered> &openers()
{
    static QHash<const Navigator *, Registered> table;
    return table;
}

Navigator *navigatorOf(QWidget *from)
{
    if (auto *self = qobject_cast<Navigator *>(from))
        return self;
    return Navigator::of(from);
}
} // namespace

void setConversationOpener(Navigator *navigator, QObject *owner, ConversationOpener opener)
{
    if (!navigator)
        return;
    openers().insert(navigator, {owner, std::move(opener)});
    // The owner's QPointer is already null when destroyed is emitted. If a newer registration with
    // another living owner has taken the slot, neither test matches and it stays.
    QObject::connect(owner, &QObject::destroyed, navigator, [navigator, owner] {
        const auto it = openers().constFind(navigator);
        if (it != openers().constEnd() && (!it->owner || it->owner == owner))
            openers().remove(navigator);
    });
    // The captured pointer serves only as a key here and is not dereferenced.
    QObject::connect(navigator, &QObject::destroyed, [navigator] { openers().remove(navigator); });
}

bool openConversation(QWidget *from, const QString &conversationId, const QString &title,
                      const std::optional<QString> &messageId)
{
    const Navigator *navigator = navigatorOf(from);
    const auto it = navigator ? openers().constFind(navigator) : openers().constEnd();
    if (it == openers().constEnd() || !it->owner) {
        qWarning().noquote() << "open conversation failed: no conversation screen for"
                             << conversationId;
        return false;
    }
    // A copy: the opener may replace the registration while it runs.
    const ConversationOpener opener = it->opener;
    opener(conversationId, title, messageId);
    return true;
}

void pushScreen(QWidget *from, QWidget *page)
{
    QPointer<Navigator> navigator = navigatorOf(from);
    if (!navigator) {
        qWarning().noquote() << "open screen failed: no navigator";
        page->deleteLater();
        return;
    }
    // The lambda captures nothing: parameters are copied into the coroutine frame, while captures
    // would die with the temporary lambda at the first suspension.
    runDetached([](QPointer<Navigator> nav,
                   QWidget *p) -> QCoro::Task<void> { co_await nav->push(p); }(navigator, page),
                QStringLiteral("open screen failed: "));
}

} // namespace wexa
