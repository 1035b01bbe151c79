/*
 * Turns parsed JSON objects into plain record structs through static factory functions. Keys a
 * record cannot do without go through the "require" readers, which throw; the others go through
 * the "opt" readers and fall back when absent. Nested data is built top down: a conversation fills
 * its members through json::optList and its last message through MessageDto::fromPreview. No state
 * is kept between calls, so a throw drops the half-built record together with the list or
 * conversation around it.
 */
#include "rest_records.h"

#include "rest_client.h"

#include <climits>
#include <initializer_list>

namespace wexa
{

namespace
{

// The fallback label of someone without nickname or account (ends in one space).
QString numberLabel(qint64 wexaNo)
{
    return QStringLiteral("Wexa号 ") + QString::number(wexaNo);
}

// Takes the texts in order of preference. They are passed as pointers, so only the chosen one is
// copied. Just the empty string is skipped: a nickname of one blank still wins.
QString firstNonEmpty(std::initializer_list<const QString *> texts, qint64 wexaNo)
{
    for (const QString *text : texts) {
        if (!text->isEmpty())
            return *text;
    }
    return numberLabel(wexaNo);
}

// The content object as compact JSON text; absent or null is the empty object.
QString contentOf(const Json &obj)
{
    const auto it = obj.find("content");
    if (it == obj.end() || it->is_null())
        return QStringLiteral("{}");
    // dump() without an indent adds no spaces or line breaks, so {"text": "a"} is stored as
    // {"text":"a"}.
    return json::toQString(it->dump());
}

// An absent key stays distinguishable from time 0. A key that is present, even with null, is left
// to RestClient::msOf to judge.
std::optional<qint64> timeOf(const Json &obj, const char *key)
{
    const auto it = obj.find(key);
    if (it == obj.end())
        return std::nullopt;
    return RestClient::msOf(*it);
}

// Clamps instead of cutting off the high bits: 3000000000 becomes 2147483647, where a bare cast
// would usually give a negative number.
int smallInt(qint64 value)
{
    return int(qBound(qint64(INT_MIN), value, qint64(INT_MAX)));
}

// The fields that sync messages and previews read alike.
void readCommon(MessageDto &m, const Json &json)
{
    m.serverTs = json::optInt(json, "server_ts");
    // A message without a "type" counts as type 1, the same default as in the struct.
    m.type = smallInt(json::optInt(json, "type", 1));
    m.content = contentOf(json);
    m.state = smallInt(json::optInt(json, "state"));
    m.replyTo = json::optString(json, "reply_to");
}

void requireObjectArg(const Json &json)
{
    if (!json.is_object())
        throw FormatError("expected a JSON object");
}

} // namespace

// Conversation and sender are required here, while a missing message id or sequence number is
// tolerated and leaves the default.
MessageDto MessageDto::fromJson(const Json &json)
{
    requireObjectArg(json);
    MessageDto m;
    m.conversationId = json::requireString(json, "conversation_id");
    m.msgId = json::optString(json, "msg_id");
    m.senderId = json::requireString(json, "sender_id");
    m.clientMsgId = json::optString(json, "client_msg_id");
    m.seq = json::optInt(json, "seq");
    readCommon(m, json);
    return m;
}

// The conversation id comes from the caller, not from the preview. No key is required, so the
// explicit object check is what rejects a list or a text.
MessageDto MessageDto::fromPreview(const Json &json, const QString &conversationId)
{
    requireObjectArg(json);
    MessageDto m;
    m.conversationId = conversationId;
    m.msgId = json::optString(json, "msg_id");
    m.senderId = json::optString(json, "sender_id");
    readCommon(m, json);
    return m;
}

MemberDto MemberDto::fromJson(const Json &json)
{
    MemberDto m;
    m.userId = json::requireString(json, "user_id");
    m.wexaNo = json::optInt(json, "wexa_no");
    m.account = json::optString(json, "account");
    m.readSeq = json::optInt(json, "read_seq");
    m.nickname = json::optString(json, "nickname");
    // "avatar_file_id" is not read: an unused key never fails the list it is in.
    return m;
}

QString MemberDto::displayName() const
{
    return firstNonEmpty({&nickname, &account}, wexaNo);
}

// The id is read before the last message because the preview needs it. "type" must be present, but
// its value is not checked against the known kinds.
ConversationDto ConversationDto::fromJson(const Json &json)
{
    ConversationDto c;
    c.id = json::requireString(json, "id");
    c.type = json::requireString(json, "type");
    c.ownerId = json::optString(json, "owner_id");
    c.name = json::optString(json, "name");
    c.announcement = json::optString(json, "announcement");
    c.lastMsgSeq = json::optInt(json, "last_msg_seq");
    c.lastMsgAt = timeOf(json, "last_msg_at");
    c.members = json::optList<MemberDto>(json, "members");
    c.readSeq = json::optInt(json, "read_seq");
    // Null means the same as absent, no last message; any other value that is not an object fails
    // the whole conversation.
    if (const auto it = json.find("last_message"); it != json.end() && !it->is_null()) {
        if (!it->is_object())
            throw FormatError("key \"last_message\" is not an object");
        c.lastMessage = MessageDto::fromPreview(*it, c.id);
    }
    return c;
}

FriendDto FriendDto::fromJson(const Json &json)
{
    FriendDto f;
    f.userId = json::requireString(json, "user_id");
    f.wexaNo = json::optInt(json, "wexa_no");
    f.account = json::optString(json, "account");
    f.remark = json::optString(json, "remark");
    f.nickname = json::optString(json, "nickname");
    f.createdAt = timeOf(json, "created_at");
    return f;
}

// The user's own remark wins over the friend's nickname: remark empty, nickname empty and account
// "user7" gives "user7".
QString FriendDto::displayName() const
{
    return firstNonEmpty({&remark, &nickname, &account}, wexaNo);
}

FriendRequestDto FriendRequestDto::fromJson(const Json &json)
{
    FriendRequestDto r;
    r.id = json::requireString(json, "id");
    json::requireString(json, "from_id"); // must be there, not used
    r.fromWexaNo = json::optInt(json, "from_wexa_no");
    r.fromAccount = json::optString(json, "from_account");
    r.message = json::optString(json, "message");
    r.fromNickname = json::optString(json, "from_nickname");
    return r;
}

BlockItemDto BlockItemDto::fromJson(const Json &json)
{
    BlockItemDto b;
    b.userId = json::requireString(json, "user_id");
    b.wexaNo = json::optInt(json, "wexa_no");
    b.account = json::optString(json, "account");
    b.nickname = json::optString(json, "nickname");
    // "created_at" is not read (the reference server sends a number, others a text).
    return b;
}

QString BlockItemDto::displayName() const
{
    return firstNonEmpty({&nickname, &account}, wexaNo);
}

// The number is required here, unlike in the other records of this file, where it falls back to a
// default.
AdminUserDto AdminUserDto::fromJson(const Json &json)
{
    AdminUserDto a;
    a.wexaNo = json::requireInt(json, "wexa_no");
    a.account = json::optString(json, "account");
    // Clamping matters for the meaning: a status of 4294967296 cut to 32 bits would become 0,
    // which is active; clamped it is 2147483647 and stays frozen.
    a.status = smallInt(json::optInt(json, "status"));
    a.role = json::optString(json, "role", QStringLiteral("user"));
    return a;
}

} // namespace wexa
