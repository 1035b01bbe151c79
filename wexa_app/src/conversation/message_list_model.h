#pragma once

#include "tables.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace wexa
{

// The messages of one conversation, oldest first, as the store delivers them. Each delivery
// is applied row by row (removals, insertions, changed rows; a layout change only when the
// order of surviving rows changed), never as a reset, so the view keeps its place.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // Who is who in the conversation; replaced as a whole when the caches learn more.
    struct Context {
        QString selfId;
        QString selfName;
        bool group = false;
        std::optional<QString> peerId;
        // The peer's display name, or the title given by the opener when there is no peer.
        QString otherName;
        std::function<QString(const QString &userId)> memberName;
    };

    // What a row shows besides the message itself.
    struct RowInfo {
        bool mine = false;
        // A centred grey line: a system text or a recalled message.
        bool line = false;
        QString lineText;
        QString avatarName;
        std::optional<QString> senderLabel;
        // Set when the message replies to another one.
        std::optional<QString> quoteText;
        bool readMark = false;
        bool read = false;
    };

    enum Role {
        ClientIdRole = Qt::UserRole + 1,
        MessageIdRole,
        TypeRole,
    };

    explicit MessageListModel(QObject *parent = nullptr);

    void setMessages(const QList<db::Message> &rows);
    void setContext(Context context);
    void setPeerRead(qint64 seq);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const db::Message &messageAt(int row) const { return _entries[size_t(row)].message; }
    RowInfo infoAt(int row) const;
    // -1 when not listed.
    int rowOfClientId(const QString &clientMsgId) const;
    int rowOfMessageId(const QString &msgId) const;
    // The loaded message with that server id.
    std::optional<db::Message> messageById(const QString &msgId) const;
    const QList<db::Message> &messages() const { return _stored; }
    const Context &context() const { return _context; }
    bool isMine(const db::Message &message) const { return message.senderId == _context.selfId; }
    // The newest own message with a seq that is not recalled (direct conversations only).
    QString readMarkClientId() const { return _readMarkId; }

    // A height worked out by the delegate for a width; dropped when the row changes.
    std::optional<int> cachedHeight(int row, int width) const;
    void cacheHeight(int row, int width, int height) const;

private:
    struct Entry {
        db::Message message;
        mutable int cachedWidth = -1;
        mutable int cachedHeight = 0;
    };

    void _reindex();
    void _refreshDerived(const QString &oldReadMark, bool rowsMoved);
    QString _nameOf(const QString &userId) const;

    std::vector<Entry> _entries;
    QList<db::Message> _stored;
    QHash<QString, int> _rowByClientId;
    QHash<QString, int> _rowByMessageId;
    Context _context;
    qint64 _peerRead = 0;
    QString _readMarkId;
};

} // namespace wexa
