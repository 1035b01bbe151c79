#pragma once

#include "chat_dao.h"
#include "tables.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace wexa
{

// The conversation list: pinned conversations first, then newest first by last message time
// (none counts as 0), then by last seq and id. Each delivery of the store is applied row by row
// (removals, one move or a layout change, insertions, changed rows), never as a reset, so that the
// view keeps its scroll position, current row and selection.
class ConversationListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        PreviewRole, // the stored preview, "" when none
        LastAtRole,  // qint64 ms, 0 when none
        UnreadRole,  // 0..999
        PinnedRole,  // bool
        GroupRole,   // bool
    };

    struct Sources {
        // The member cache's name of a user, or the id itself when unknown.
        std::function<QString(const QString &userId)> memberName;
        // The unread count shown on the row.
        std::function<int(const db::Conversation &row)> unreadOf;
    };

    explicit ConversationListModel(Sources sources, QObject *parent = nullptr);

    // A new result of the store's watch, in the store's order.
    void setConversations(const QList<db::Conversation> &rows);
    // A delivery of watchConversationChanges: only the rows it names are touched.
    void applyChange(const db::ConversationListChange &change);
    void setPinned(const QStringList &ids);
    // The member cache may know new names: titles are worked out again when next shown.
    void refreshTitles();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // -1 when the id is not listed.
    int rowOf(const QString &id) const;
    QString idAt(int row) const;
    QString titleAt(int row) const;
    const db::Conversation &conversationAt(int row) const;

private:
    struct Entry {
        db::Conversation row;
        bool pinned = false;
        mutable std::optional<QString> title;
    };

    // The list's order: pinned first, newest last message first, then higher last seq, then id.
    static bool _before(const Entry &a, const Entry &b);
    void _apply(std::vector<Entry> next);
    void _applyOne(const QString &id, const std::optional<db::Conversation> &row);
    void _reorderSurvivors(const QHash<QString, int> &nextIndex);
    const QString &_title(const Entry &entry) const;

    Sources _sources;
    std::vector<Entry> _entries;
    QList<db::Conversation> _stored;
    QSet<QString> _pinned;
};

} // namespace wexa
