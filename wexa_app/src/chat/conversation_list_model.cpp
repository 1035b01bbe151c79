/*
 * Holds the conversations as a sorted vector that a view reads through the usual model calls. Data
 * enters on two paths: a whole list is sorted and compared with the present one, and a small
 * change is placed id by id. Both keep the vector in the order of _before, and both wrap each
 * structural change in the matching Qt begin and end calls. The last rows and the pinned ids are
 * remembered, so that a change of pins can run the whole-list path again. Titles are worked out on
 * first read and cached in the entry.
 */
#include "conversation_list_model.h"

#include "conversation_title.h"
#include "ui/time_format.h"

#include <algorithm>

namespace wexa
{

// Either source may be an empty function: unreadOf is tested before each call here, and
// conversationTitle tests memberName.
ConversationListModel::ConversationListModel(Sources sources, QObject *parent)
    : QAbstractListModel(parent), _sources(std::move(sources))
{
}

void ConversationListModel::setConversations(const QList<db::Conversation> &rows)
{
    // setPinned passes _stored itself, so this can be a self-assignment, which QList handles.
    _stored = rows;
    std::vector<Entry> next;
    next.reserve(rows.size());
    for (const db::Conversation &row : rows)
        next.push_back(Entry{row, _pinned.contains(row.id), std::nullopt});
    std::sort(next.begin(), next.end(), _before);
    _apply(std::move(next));
}

// The closing comparison by id means that two different conversations never tie. The sort
// therefore has one possible result, and lower_bound in _applyOne finds one definite place.
bool ConversationListModel::_before(const Entry &a, const Entry &b)
{
    if (a.pinned != b.pinned)
        return a.pinned;
    // A conversation without a time counts as 0 and so lands below those with a positive time,
    // within its pinned or unpinned group.
    const qint64 at = a.row.lastAt.value_or(0);
    const qint64 bt = b.row.lastAt.value_or(0);
    if (at != bt)
        return at > bt;
    if (a.row.lastSeq != b.row.lastSeq)
        return a.row.lastSeq > b.row.lastSeq;
    return a.row.id < b.row.id;
}

void ConversationListModel::applyChange(const db::ConversationListChange &change)
{
    // The first delivery, or many rows at once: the whole list is compared.
    if (!change.changed || change.changed->size() > 64) {
        // 64 changed ids still go row by row; 65 take this path.
        setConversations(change.rows);
        return;
    }
    // Kept up to date here too, because setPinned rebuilds the list from _stored.
    _stored = change.rows;
    for (auto it = change.changed->cbegin(); it != change.changed->cend(); ++it)
        _applyOne(it.key(), it.value());
}

// Places one conversation by binary search, which works only while _entries is in order. Each call
// leaves it in order again, so applyChange can run several in a row.
void ConversationListModel::_applyOne(const QString &id, const std::optional<db::Conversation> &row)
{
    const int from = rowOf(id);
    // No row means that the conversation is gone; an id that was not listed is ignored.
    if (!row) {
        if (from >= 0) {
            beginRemoveRows({}, from, from);
            _entries.erase(_entries.begin() + from);
            endRemoveRows();
        }
        return;
    }
    Entry fresh{*row, _pinned.contains(id), std::nullopt};
    // The entries are in order, so they are partitioned around the fresh entry.
    const int before =
        int(std::lower_bound(_entries.begin(), _entries.end(), fresh, _before) - _entries.begin());
    if (from < 0) {
        beginInsertRows({}, before, before);
        _entries.insert(_entries.begin() + before, std::move(fresh));
        endInsertRows();
        return;
    }
    // Compared before the move, because afterwards from no longer points at this entry.
    const bool unchanged =
        _entries[size_t(from)].row == fresh.row && _entries[size_t(from)].pinned == fresh.pinned;
    // Its place among the other entries.
    const int to = before - (before > from ? 1 : 0);
    // The search still counted the old entry, so a move down is one less. From row 1 with before
    // 4, to is 3. Qt wants the destination as the row to stand in front of, counted before the
    // move, hence to + 1 = 4 going down and plain to going up.
    if (to != from) {
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        if (to < from)
            std::rotate(_entries.begin() + to, _entries.begin() + from,
                        _entries.begin() + from + 1);
        else
            std::rotate(_entries.begin() + from, _entries.begin() + from + 1,
                        _entries.begin() + to + 1);
        endMoveRows();
    }
    if (unchanged)
        return;
    // The fresh entry carries no cached title, so the next read works it out from the new row.
    _entries[size_t(to)] = std::move(fresh);
    Q_EMIT dataChanged(index(to), index(to));
}

// Pins change both the order and the entries, so the remembered rows go through the whole
// comparison again.
void ConversationListModel::setPinned(const QStringList &ids)
{
    _pinned = QSet<QString>(ids.begin(), ids.end());
    setConversations(_stored);
}

void ConversationListModel::refreshTitles()
{
    for (const Entry &entry : _entries)
        entry.title.reset();
    // An empty list has no first and last row to name in the signal.
    if (!_entries.empty())
        Q_EMIT dataChanged(index(0), index(int(_entries.size()) - 1), {Qt::DisplayRole, TitleRole});
}

// Turns _entries into next in four steps whose order matters: each one relies on the row numbers
// left by the one before. Ids must be unique within next, since step 4 walks both vectors side by
// side and needs them equally long.
void ConversationListModel::_apply(std::vector<Entry> next)
{
    QHash<QString, int> nextIndex;
    nextIndex.reserve(int(next.size()));
    for (int i = 0; i < int(next.size()); ++i)
        nextIndex.insert(next[size_t(i)].row.id, i);

    // 1. Rows that are gone, in contiguous runs from the end.
    for (int i = int(_entries.size()) - 1; i >= 0; --i) {
        if (nextIndex.contains(_entries[size_t(i)].row.id))
            continue;
        // Going from the end keeps the numbers of the rows not yet visited. With A B C D listed
        // and only A and D in next, i stops at C, walks back to B, and rows 1 to 2 go in one
        // removal.
        const int last = i;
        while (i > 0 && !nextIndex.contains(_entries[size_t(i - 1)].row.id))
            --i;
        beginRemoveRows({}, i, last);
        _entries.erase(_entries.begin() + i, _entries.begin() + last + 1);
        endRemoveRows();
    }

    // 2. The remaining rows into their new relative order.
    _reorderSurvivors(nextIndex);

    // 3. New rows, in contiguous runs; the rows already listed are in order by now.
    QSet<QString> listed;
    listed.reserve(int(_entries.size()));
    for (const Entry &entry : _entries)
        listed.insert(entry.row.id);
    // Everything before i already equals next, so i is the right row in both vectors. With B D
    // listed and A B C D wanted, A goes in at 0 and then C at 2.
    for (int i = 0; i < int(next.size()); ++i) {
        if (listed.contains(next[size_t(i)].row.id))
            continue;
        int last = i;
        while (last + 1 < int(next.size()) && !listed.contains(next[size_t(last + 1)].row.id))
            ++last;
        beginInsertRows({}, i, last);
        // Copied rather than moved, because step 4 still compares against next.
        _entries.insert(_entries.begin() + i, next.begin() + i, next.begin() + last + 1);
        endInsertRows();
        i = last;
    }

    // 4. Changed contents, in contiguous runs.
    for (int i = 0; i < int(next.size()); ++i) {
        // Both vectors now hold the same ids in the same order, so equal positions mean the same
        // conversation.
        Entry &entry = _entries[size_t(i)];
        const Entry &fresh = next[size_t(i)];
        // Every delivery may follow a change of the member cache: titles are worked out again.
        entry.title.reset();
        if (entry.row == fresh.row && entry.pinned == fresh.pinned)
            continue;
        int last = i;
        entry = fresh;
        // Neighbouring changed rows share one signal: changes in rows 3 and 4 are sent as 3 to 4.
        // The unchanged row that ends a run is visited next by the outer loop, which clears its
        // title.
        while (last + 1 < int(next.size())) {
            Entry &following = _entries[size_t(last + 1)];
            const Entry &nextFresh = next[size_t(last + 1)];
            if (following.row == nextFresh.row && following.pinned == nextFresh.pinned)
                break;
            following = nextFresh;
            ++last;
        }
        Q_EMIT dataChanged(index(i), index(last));
        i = last;
    }
}

// Expects that the removed rows are already gone, so each id is found in nextIndex. The target
// numbers may have gaps where new rows are still to come; only their relative order counts.
void ConversationListModel::_reorderSurvivors(const QHash<QString, int> &nextIndex)
{
    const int n = int(_entries.size());
    std::vector<int> order(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = nextIndex.value(_entries[size_t(i)].row.id);
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    int first = 0;
    while (first < n && order[size_t(first)] == sorted[size_t(first)])
        ++first;
    if (first == n)
        return;
    // Rows outside first to last are already right. The loop needs no lower bound, since a
    // mismatch at first is known to exist.
    int last = n - 1;
    while (order[size_t(last)] == sorted[size_t(last)])
        --last;

    // The usual case, one conversation moving to the top: one move keeps everything else.
    const auto sameRun = [&](int orderFrom, int sortedFrom, int count) {
        return std::equal(order.begin() + orderFrom, order.begin() + orderFrom + count,
                          sorted.begin() + sortedFrom);
    };
    const int span = last - first;
    // The last row of the span belongs at its top. Order 1 2 0 against 0 1 2: the 0 goes up and 1
    // 2 slide down unchanged.
    if (order[size_t(last)] == sorted[size_t(first)] && sameRun(first, first + 1, span)) {
        beginMoveRows({}, last, last, {}, first);
        std::rotate(_entries.begin() + first, _entries.begin() + last, _entries.begin() + last + 1);
        endMoveRows();
        return;
    }
    // The mirror case, where the first row belongs at the bottom: order 3 0 2 against 0 2 3. The
    // destination is last + 1 because Qt counts it before the move.
    if (order[size_t(first)] == sorted[size_t(last)] && sameRun(first + 1, first, span)) {
        beginMoveRows({}, first, first, {}, last + 1);
        std::rotate(_entries.begin() + first, _entries.begin() + first + 1,
                    _entries.begin() + last + 1);
        endMoveRows();
        return;
    }

    // Anything else: one layout change that carries the persistent indexes (selection,
    // current row) along by id.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, since its receivers may still create persistent indexes in answer to
    // it.
    const QModelIndexList before = persistentIndexList();
    // The ids have to be noted before the sort, after which the old row numbers point at other
    // conversations.
    QStringList beforeIds;
    beforeIds.reserve(before.size());
    for (const QModelIndex &index : before)
        beforeIds.append(_entries[size_t(index.row())].row.id);
    std::sort(_entries.begin(), _entries.end(), [&](const Entry &a, const Entry &b) {
        return nextIndex.value(a.row.id) < nextIndex.value(b.row.id);
    });
    QHash<QString, int> rowById;
    rowById.reserve(n);
    for (int i = 0; i < n; ++i)
        rowById.insert(_entries[size_t(i)].row.id, i);
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i)
        after.append(index(rowById.value(beforeIds.at(i)), before.at(i).column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ConversationListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(_entries.size());
}

// Fills the cache although the entry is const, which is why title is mutable. The reference points
// into the entry and is good only until the list or its titles change.
const QString &ConversationListModel::_title(const Entry &entry) const
{
    if (!entry.title)
        entry.title = conversationTitle(entry.row, _sources.memberName);
    return *entry.title;
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(_entries.size()))
        return {};
    const Entry &entry = _entries[size_t(index.row())];
    const db::Conversation &row = entry.row;
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return _title(entry);
    case IdRole:
        return row.id;
    case PreviewRole:
        return row.lastText;
    case LastAtRole:
        return row.lastAt.value_or(0);
    case UnreadRole:
        return _sources.unreadOf ? _sources.unreadOf(row) : 0;
    case PinnedRole:
        return entry.pinned;
    case GroupRole:
        return row.type == u"group";
    // An unread, pinned conversation "A" with no preview and an empty time text reads "A，暂无消息，3
    // 条未读，已置顶".
    case Qt::AccessibleTextRole: {
        // What a screen reader says for the row: title, preview, time, unread count.
        QStringList parts{_title(entry)};
        parts.append(row.lastText.isEmpty() ? QStringLiteral("暂无消息") : row.lastText);
        const QString time = convTime(row.lastAt);
        if (!time.isEmpty())
            parts.append(time);
        const int unread = _sources.unreadOf ? _sources.unreadOf(row) : 0;
        if (unread > 0)
            parts.append(QStringLiteral("%1 条未读").arg(unread));
        if (entry.pinned)
            parts.append(QStringLiteral("已置顶"));
        return parts.join(QStringLiteral("，"));
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    return {{IdRole, "id"},         {TitleRole, "title"},   {PreviewRole, "preview"},
            {LastAtRole, "lastAt"}, {UnreadRole, "unread"}, {PinnedRole, "pinned"},
            {GroupRole, "group"}};
}

// Searches row by row, so there is no second index to keep in step with moves.
int ConversationListModel::rowOf(const QString &id) const
{
    for (int i = 0; i < int(_entries.size()); ++i) {
        if (_entries[size_t(i)].row.id == id)
            return i;
    }
    return -1;
}

QString ConversationListModel::idAt(int row) const
{
    // at() throws for a row outside the list. The -1 of rowOf becomes a huge size_t and throws as
    // well.
    return _entries.at(size_t(row)).row.id;
}

QString ConversationListModel::titleAt(int row) const
{
    return _title(_entries.at(size_t(row)));
}

// The reference points into the model's own storage; copy the row if it has to outlive the next
// change of the list.
const db::Conversation &ConversationListModel::conversationAt(int row) const
{
    return _entries.at(size_t(row)).row;
}

} // namespace wexa
