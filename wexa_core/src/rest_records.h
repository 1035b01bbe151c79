#pragma once

#include "json_read.h"

#include <QList>
#include <QString>

#include <optional>

namespace wexa
{

// Records of the messaging endpoints. Every fromJson takes one JSON object and throws
// FormatError for a missing required key or a value of the wrong type.

// One stored message as the server sends it.
struct MessageDto {
    QString conversationId;
    QString msgId;
    QString senderId;
    QString clientMsgId;
    qint64 seq = 0;
    qint64 serverTs = 0;
    int type = 1;
    QString content = QStringLiteral("{}"); // compact JSON text of the content object
    int state = 0;
    QString replyTo;

    // A message of a sync page.
    static MessageDto fromJson(const Json &json);
    // A conversation's "last_message": no client message id and no sequence number.
    static MessageDto fromPreview(const Json &json, const QString &conversationId);
};

// One member of a conversation.
struct MemberDto {
    QString userId;
    qint64 wexaNo = 0;
    QString account;
    qint64 readSeq = 0;
    QString nickname;

    static MemberDto fromJson(const Json &json);
    QString displayName() const;
};

// One conversation as the server lists it.
struct ConversationDto {
    QString id;
    QString type; // "direct" or "group"
    QString ownerId;
    QString name;
    QString announcement;
    qint64 lastMsgSeq = 0;
    std::optional<qint64> lastMsgAt;
    QList<MemberDto> members;
    qint64 readSeq = 0;
    std::optional<MessageDto> lastMessage;

    static ConversationDto fromJson(const Json &json);
};

// One friend of the signed-in user.
struct FriendDto {
    QString userId;
    qint64 wexaNo = 0;
    QString account;
    QString remark;
    QString nickname;
    std::optional<qint64> createdAt;

    static FriendDto fromJson(const Json &json);
    QString displayName() const;
};

// One friend request addressed to the signed-in user.
struct FriendRequestDto {
    QString id;
    qint64 fromWexaNo = 0;
    QString fromAccount;
    QString message;
    QString fromNickname;

    static FriendRequestDto fromJson(const Json &json);
};

// One entry of the signed-in user's block list.
struct BlockItemDto {
    QString userId;
    qint64 wexaNo = 0;
    QString account;
    QString nickname;

    static BlockItemDto fromJson(const Json &json);
    QString displayName() const;
};

// One account as the administrators' console sees it.
struct AdminUserDto {
    qint64 wexaNo = 0;
    QString account;
    int status = 0; // 0 active, anything else frozen
    QString role = QStringLiteral("user");

    static AdminUserDto fromJson(const Json &json);
    bool isAdmin() const { return role == QLatin1String("admin"); }
};

namespace json
{

// The records under a list key: absent or null gives an empty list; anything but a list of
// objects is a format error.
template <typename T> QList<T> optList(const Json &obj, const char *key)
{
    if (!obj.is_object())
        throw FormatError("expected a JSON object");
    const auto it = obj.find(key);
    QList<T> out;
    if (it == obj.end() || it->is_null())
        return out;
    if (!it->is_array())
        throw FormatError(std::string("key \"") + key + "\" is not a list");
    out.reserve(qsizetype(it->size()));
    for (const Json &element : *it) {
        if (!element.is_object())
            throw FormatError(std::string("an element of \"") + key + "\" is not an object");
        out.append(T::fromJson(element));
    }
    return out;
}

// The record under a key that must hold an object.
template <typename T> T requireObject(const Json &obj, const char *key)
{
    if (!obj.is_object())
        throw FormatError("expected a JSON object");
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_object())
        throw FormatError(std::string("missing object \"") + key + "\"");
    return T::fromJson(*it);
}

} // namespace json
} // namespace wexa
