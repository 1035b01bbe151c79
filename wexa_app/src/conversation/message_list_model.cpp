/*
 * Turns successive full message lists into small model changes, and turns each stored row into the
 * text, names and marks that a view shows. setMessages compares the new list with the current
 * entries by clientMsgId, then rebuilds the lookup maps and the read mark, and last refreshes rows
 * whose look depends on other rows. infoAt combines a message with the context, the quoted message
 * and the peer's read position, and data builds its display and accessible strings from that. Row
 * heights are cached per entry, so whatever can alter a row's look must clear its cached width
 * before signalling the change.
 */
#include "message_list_model.h"

#include "conversation/bubble_rules.h"
#include "format.h"

#include <QSet>

#include <algorithm>

namespace wexa
{

MessageListModel::MessageListModel(QObject *parent) : QAbstractListModel(parent) {}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_entries.size());
}

// Works in three passes keyed by clientMsgId, which must be unique within rows: drop entries that
// are gone, sort the survivors into the new order, then walk both lists to insert and update. The
// walk relies on the first two passes, because it can only match survivors that form an ordered
// subsequence of rows.
void MessageListModel::setMessages(const QList<db::Message> &rows)
{
    // Taken before _reindex clears the mark, so that _refreshDerived can repaint the row that
    // loses it.
    const QString oldReadMark = _readMarkId;
    _stored = rows;
    QHash<QString, int> nextIndex;
    nextIndex.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        nextIndex.insert(rows[i].clientMsgId, i);

    // Removals, last range first so that earlier row numbers stay valid.
    bool structural = false;
    for (int end = int(_entries.size()) - 1; end >= 0;) {
        if (nextIndex.contains(_entries[size_t(end)].message.clientMsgId)) {
            --end;
            continue;
        }
        // Widens the range downwards over neighbouring rows that are also gone, giving one signal
        // per run. With rows 1, 2 and 4 of 0 to 4 gone, it removes 4..4 and then 1..2.
        int begin = end;
        while (begin > 0 && !nextIndex.contains(_entries[size_t(begin - 1)].message.clientMsgId))
            --begin;
        beginRemoveRows({}, begin, end);
        _entries.erase(_entries.begin() + begin, _entries.begin() + end + 1);
        endRemoveRows();
        structural = true;
        end = begin - 1;
    }

    // Survivors out of order (a pending message confirmed with an earlier server time).
    const bool ordered =
        std::is_sorted(_entries.begin(), _entries.end(), [&](const Entry &a, const Entry &b) {
            return nextIndex.value(a.message.clientMsgId) < nextIndex.value(b.message.clientMsgId);
        });
    bool moved = false;
    if (!ordered) {
        Q_EMIT layoutAboutToBeChanged();
        // Read after layoutAboutToBeChanged, since listeners may create persistent indexes in
        // response to it. The ids must be collected before the sort, while the row numbers still
        // point at the old order.
        const QModelIndexList before = persistentIndexList();
        QStringList ids;
        for (const QModelIndex &index : before)
            ids.append(_entries[size_t(index.row())].message.clientMsgId);
        std::stable_sort(_entries.begin(), _entries.end(), [&](const Entry &a, const Entry &b) {
            return nextIndex.value(a.message.clientMsgId) < nextIndex.value(b.message.clientMsgId);
        });
        QHash<QString, int> rowOf;
        for (int i = 0; i < int(_entries.size()); ++i)
            rowOf.insert(_entries[size_t(i)].message.clientMsgId, i);
        // Built in the order of before, because changePersistentIndexList pairs the two lists by
        // position.
        QModelIndexList after;
        for (const QString &id : ids)
            after.append(index(rowOf.value(id)));
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged();
        moved = true;
    }

    // Insertions and changed rows in one walk.
    int first = -1;
    int last = -1;
    size_t at = 0;
    for (int j = 0; j < rows.size();) {
        if (at < _entries.size() && _entries[at].message.clientMsgId == rows[j].clientMsgId) {
            if (!(_entries[at].message == rows[j])) {
                // A fresh Entry also resets the cached width, so the height is worked out again.
                _entries[at] = Entry{rows[j]};
                // These row numbers stay right until the signal is sent, because later insertions
                // land behind this row.
                first = first < 0 ? int(at) : std::min(first, int(at));
                last = std::max(last, int(at));
            }
            ++at;
            ++j;
            continue;
        }
        // Gathers new messages up to the next survivor, or to the end of rows. With entries A, D
        // and rows A, C, D, E, it inserts C at row 1, passes D at row 2, then inserts E at row 3.
        int k = j;
        while (k < rows.size() &&
               (at >= _entries.size() || _entries[at].message.clientMsgId != rows[k].clientMsgId))
            ++k;
        beginInsertRows({}, int(at), int(at) + (k - j) - 1);
        std::vector<Entry> added;
        added.reserve(size_t(k - j));
        for (int i = j; i < k; ++i)
            added.push_back(Entry{rows[i]});
        _entries.insert(_entries.begin() + qsizetype(at), added.begin(), added.end());
        endInsertRows();
        structural = true;
        at += size_t(k - j);
        j = k;
    }
    // Must precede dataChanged, as listeners may read rows through infoAt, which uses the maps and
    // the read mark. The single range may include unchanged rows between first and last.
    _reindex();
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last));
    _refreshDerived(oldReadMark, structural || moved);
}

void MessageListModel::setContext(Context context)
{
    // Names, the group flag and the own id can affect any row, so every cached height is dropped.
    // _reindex runs again because the read mark depends on selfId and group.
    _context = std::move(context);
    for (const Entry &entry : _entries)
        entry.cachedWidth = -1;
    _reindex();
    if (!_entries.empty())
        Q_EMIT dataChanged(index(0), index(int(_entries.size()) - 1));
}

void MessageListModel::setPeerRead(qint64 seq)
{
    if (seq == _peerRead)
        return;
    _peerRead = seq;
    // Only the marked row shows the read state, so no other row needs a repaint.
    const int row = rowOfClientId(_readMarkId);
    if (row >= 0) {
        _entries[size_t(row)].cachedWidth = -1;
        Q_EMIT dataChanged(index(row), index(row));
    }
}

void MessageListModel::_reindex()
{
    _rowByClientId.clear();
    _rowByMessageId.clear();
    _readMarkId.clear();
    for (int i = 0; i < int(_entries.size()); ++i) {
        const db::Message &m = _entries[size_t(i)].message;
        _rowByClientId.insert(m.clientMsgId, i);
        if (m.msgId && !m.msgId->isEmpty())
            _rowByMessageId.insert(*m.msgId, i);
        // Each match overwrites the one before, so the last matching row keeps the mark.
        if (!_context.group && isMine(m) && m.seq && m.state == 0)
            _readMarkId = m.clientMsgId;
    }
}

void MessageListModel::_refreshDerived(const QString &oldReadMark, bool rowsMoved)
{
    // Clears the height before signalling, so that a listener asking for it at once doesn't get
    // the old one. A negative row, such as an old mark whose message was removed, is ignored.
    const auto touch = [this](int row) {
        if (row < 0)
            return;
        _entries[size_t(row)].cachedWidth = -1;
        Q_EMIT dataChanged(index(row), index(row));
    };
    if (oldReadMark != _readMarkId) {
        touch(rowOfClientId(oldReadMark));
        touch(rowOfClientId(_readMarkId));
    }
    // Rows that came or went may be what a reply quotes.
    if (rowsMoved) {
        for (int i = 0; i < int(_entries.size()); ++i) {
            if (!_entries[size_t(i)].message.replyTo.isEmpty())
                touch(i);
        }
    }
}

QString MessageListModel::_nameOf(const QString &userId) const
{
    return _context.memberName ? _context.memberName(userId) : userId;
}

// Grey lines return early and leave the avatar, quote and read fields at their defaults. The
// sender label is set first because the recalled line needs it.
MessageListModel::RowInfo MessageListModel::infoAt(int row) const
{
    const db::Message &m = messageAt(row);
    RowInfo info;
    info.mine = isMine(m);
    if (_context.group && !info.mine)
        info.senderLabel = _nameOf(m.senderId);
    if (m.type == kSystemMessage) {
        info.line = true;
        info.lineText = textOf(m.content);
        return info;
    }
    if (m.state == 1) {
        info.line = true;
        info.lineText = bubble::recalledLine(info.mine, info.senderLabel);
        return info;
    }
    if (info.mine)
        info.avatarName = _context.selfName;
    else if (_context.group)
        info.avatarName = _nameOf(m.senderId);
    else
        info.avatarName = _context.otherName;
    if (!m.replyTo.isEmpty()) {
        info.quoteText = bubble::quoteText(messageById(m.replyTo),
                                           [this](const QString &id) { return _nameOf(id); });
    }
    // The emptiness test keeps a message with an empty client id from matching when there is no
    // mark.
    info.readMark = !_readMarkId.isEmpty() && m.clientMsgId == _readMarkId;
    // With the marked message at seq 42, a peer position of 41 gives unread and 42 gives read.
    info.read = info.readMark && m.seq && _peerRead >= *m.seq;
    return info;
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const db::Message &m = messageAt(index.row());
    switch (role) {
    case ClientIdRole:
        return m.clientMsgId;
    case MessageIdRole:
        return m.msgId.value_or(QString());
    case TypeRole:
        return m.type;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const RowInfo info = infoAt(index.row());
        if (info.line)
            return info.lineText;
        const QString text =
            m.type == kTextMessage ? textOf(m.content) : previewOf(m.type, m.content);
        QString line = info.avatarName + QStringLiteral("：") + text;
        if (role == Qt::AccessibleTextRole) {
            // What the row shows beside the bubble, so that a screen reader says it too.
            switch (bubble::statusMarkOf(m, info.mine)) {
            case bubble::StatusMark::pending:
                line += QStringLiteral("，发送中");
                break;
            case bubble::StatusMark::failed:
                line += QStringLiteral("，发送失败");
                break;
            case bubble::StatusMark::none:
                break;
            }
            if (info.readMark)
                line += info.read ? QStringLiteral("，已读") : QStringLiteral("，未读");
        }
        return line;
    }
    default:
        return {};
    }
}

int MessageListModel::rowOfClientId(const QString &clientMsgId) const
{
    return _rowByClientId.value(clientMsgId, -1);
}

int MessageListModel::rowOfMessageId(const QString &msgId) const
{
    return _rowByMessageId.value(msgId, -1);
}

std::optional<db::Message> MessageListModel::messageById(const QString &msgId) const
{
    const int row = rowOfMessageId(msgId);
    if (row < 0)
        return std::nullopt;
    return messageAt(row);
}

// Row must be in range; it isn't checked. Each row remembers one width, so a height cached for 400
// isn't returned for 380, and the initial -1 matches no real width.
std::optional<int> MessageListModel::cachedHeight(int row, int width) const
{
    const Entry &entry = _entries[size_t(row)];
    if (entry.cachedWidth != width)
        return std::nullopt;
    return entry.cachedHeight;
}

void MessageListModel::cacheHeight(int row, int width, int height) const
{
    // The cache fields are mutable, so the delegate can fill them through its const model
    // reference. No signal is sent, as the row's content is unchanged.
    const Entry &entry = _entries[size_t(row)];
    entry.cachedWidth = width;
    entry.cachedHeight = height;
}

} // namespace wexa
