#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace wexa::db
{

// Table and index names of the store.
inline constexpr const char *kMetaTable = "meta";
inline constexpr const char *kConversationsTable = "conversations";
inline constexpr const char *kMessagesTable = "messages";
inline constexpr const char *kMessagesConvIndex = "messages_conv_idx";
inline constexpr const char *kSyncMarksTable = "sync_marks";
// The search index's tables (and its own) all start with this.
inline constexpr const char *kMessageSearchPrefix = "message_search";

// Bit set of tables, used to tell which watch queries a committed change affects.
enum class Table : unsigned {
    Meta = 1u << 0,
    Conversations = 1u << 1,
    Messages = 1u << 2,
    SyncMarks = 1u << 3,
    MessageSearch = 1u << 4,
};
using TableSet = unsigned;
constexpr TableSet tables(Table t)
{
    return static_cast<TableSet>(t);
}
template <typename... T> constexpr TableSet tables(Table t, T... rest)
{
    return static_cast<TableSet>(t) | tables(rest...);
}
inline constexpr TableSet kAllTables = ~0u;

// A column of a partial row: either a value or absent. For nullable columns T is an
// optional, so `= std::nullopt` stores NULL while a default-constructed Value stays absent.
template <typename T> class Value
{
public:
    Value() = default;
    template <typename U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Value>)
        Value(U &&value)
        : _value(std::in_place, std::forward<U>(value))
    {
    }
    static Value absent() { return Value(); }

    bool present() const { return _value.has_value(); }
    const T &value() const { return *_value; }
    bool operator==(const Value &) const = default;

private:
    std::optional<T> _value;
};

// One row of "conversations".
struct Conversation {
    QString id;
    QString type;
    QString name;
    QString ownerId;
    qint64 lastSeq = 0;
    std::optional<qint64> lastAt;
    qint64 readSeq = 0;
    QString lastText;
    QString lastSenderId;
    std::optional<QString> peerUserId;
    std::optional<qint64> peerWexaNo;
    std::optional<QString> peerAccount;

    bool operator==(const Conversation &) const = default;

    // JSON form: the field names are the keys; none is null. fromJson throws FormatError on
    // a missing key or a value of the wrong type.
    nlohmann::ordered_json toJson() const;
    static Conversation fromJson(const nlohmann::ordered_json &json);
};

// One row of "messages".
struct Message {
    QString clientMsgId;
    QString conversationId;
    std::optional<QString> msgId;
    QString senderId;
    std::optional<qint64> seq;
    std::optional<qint64> serverTs;
    int type = 1;
    QString content;
    QString replyTo;
    QString mentions;
    int state = 0;
    QString status = QStringLiteral("sent");
    qint64 createdAt = 0;

    bool operator==(const Message &) const = default;

    // JSON form: the field names are the keys; none is null. fromJson throws FormatError on
    // a missing key or a value of the wrong type.
    nlohmann::ordered_json toJson() const;
    static Message fromJson(const nlohmann::ordered_json &json);
};

// One row of "meta".
struct MetaData {
    QString key;
    QString value;

    bool operator==(const MetaData &) const = default;

    // JSON form: the field names are the keys; none is null. fromJson throws FormatError on
    // a missing key or a value of the wrong type.
    nlohmann::ordered_json toJson() const;
    static MetaData fromJson(const nlohmann::ordered_json &json);
};

// Partial rows: an insert writes the present columns (absent ones take their defaults);
// an update changes only the present columns.
struct ConversationsCompanion {
    Value<QString> id;
    Value<QString> type;
    Value<QString> name;
    Value<QString> ownerId;
    Value<qint64> lastSeq;
    Value<std::optional<qint64>> lastAt;
    Value<qint64> readSeq;
    Value<QString> lastText;
    Value<QString> lastSenderId;
    Value<std::optional<QString>> peerUserId;
    Value<std::optional<qint64>> peerWexaNo;
    Value<std::optional<QString>> peerAccount;

    static ConversationsCompanion of(const Conversation &row);
    bool operator==(const ConversationsCompanion &) const = default;
};

struct MessagesCompanion {
    Value<QString> clientMsgId;
    Value<QString> conversationId;
    Value<std::optional<QString>> msgId;
    Value<QString> senderId;
    Value<std::optional<qint64>> seq;
    Value<std::optional<qint64>> serverTs;
    Value<int> type;
    Value<QString> content;
    Value<QString> replyTo;
    Value<QString> mentions;
    Value<int> state;
    Value<QString> status;
    Value<qint64> createdAt;

    static MessagesCompanion of(const Message &row);
    bool operator==(const MessagesCompanion &) const = default;
};

struct MetaCompanion {
    Value<QString> key;
    Value<QString> value;

    bool operator==(const MetaCompanion &) const = default;
};

} // namespace wexa::db

// Lists of rows grow by moving memory rather than element by element.
Q_DECLARE_TYPEINFO(wexa::db::Conversation, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(wexa::db::Message, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(wexa::db::MetaData, Q_RELOCATABLE_TYPE);
