/*
 * Converts the store's rows to JSON objects and back, and turns full rows into companions. Each
 * field uses the same key in toJson and fromJson, so both must change together; a key renamed on
 * one side makes fromJson throw. Nullable columns leave through orNull and return through
 * nullableInt or nullableString, so an empty one is written as an explicit null, while a missing
 * key is an error and never reads as null.
 */
#include "tables.h"

#include "json_read.h"

namespace wexa::db
{

namespace
{

// Both arms are spelled as Json because qint64 and nullptr share no common type for the
// conditional operator.
Json orNull(const std::optional<qint64> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json orNull(const std::optional<QString> &value)
{
    return value ? Json(json::toStd(*value)) : Json(nullptr);
}

// A nullable field: the key must be present; null reads as none.
const Json &nullableField(const Json &obj, const char *key)
{
    // Tested before at(), which would throw the JSON library's own exception type instead of
    // FormatError.
    if (!obj.is_object() || !obj.contains(key))
        throw FormatError(std::string("missing key ") + key);
    // The reference points into obj, so it must not outlive it.
    return obj.at(key);
}

// For key "seq", {"seq": 3} gives 3, {"seq": null} gives no value, and {} throws inside
// nullableField before the null test is reached.
std::optional<qint64> nullableInt(const Json &obj, const char *key)
{
    const Json &value = nullableField(obj, key);
    if (value.is_null())
        return std::nullopt;
    return json::requireInt(obj, key);
}

std::optional<QString> nullableString(const Json &obj, const char *key)
{
    const Json &value = nullableField(obj, key);
    if (value.is_null())
        return std::nullopt;
    return json::requireString(obj, key);
}

} // namespace

ConversationsCompanion ConversationsCompanion::of(const Conversation &r)
{
    // The initializers are positional and must follow the member order of ConversationsCompanion;
    // swapping two neighbouring QString fields would still compile. An empty optional becomes a
    // present null, so writing this companion clears that column instead of leaving it as it was.
    return ConversationsCompanion{r.id,           r.type,       r.name,       r.ownerId,
                                  r.lastSeq,      r.lastAt,     r.readSeq,    r.lastText,
                                  r.lastSenderId, r.peerUserId, r.peerWexaNo, r.peerAccount};
}

MessagesCompanion MessagesCompanion::of(const Message &r)
{
    // Positional as well, in the member order of MessagesCompanion. Every column is present, so an
    // update from it also overwrites status and state.
    return MessagesCompanion{r.clientMsgId, r.conversationId, r.msgId,    r.senderId, r.seq,
                             r.serverTs,    r.type,           r.content,  r.replyTo,  r.mentions,
                             r.state,       r.status,         r.createdAt};
}

Json Conversation::toJson() const
{
    // The ordered JSON type keeps the keys in the order listed here, so "id" comes first in the
    // output.
    return Json{{"id", json::toStd(id)},
                {"type", json::toStd(type)},
                {"name", json::toStd(name)},
                {"ownerId", json::toStd(ownerId)},
                {"lastSeq", lastSeq},
                {"lastAt", orNull(lastAt)},
                {"readSeq", readSeq},
                {"lastText", json::toStd(lastText)},
                {"lastSenderId", json::toStd(lastSenderId)},
                {"peerUserId", orNull(peerUserId)},
                {"peerWexaNo", orNull(peerWexaNo)},
                {"peerAccount", orNull(peerAccount)}};
}

Conversation Conversation::fromJson(const Json &j)
{
    // The first bad field throws and the half-filled row is dropped, so a caller gets a complete
    // row or none.
    Conversation row;
    row.id = json::requireString(j, "id");
    row.type = json::requireString(j, "type");
    row.name = json::requireString(j, "name");
    row.ownerId = json::requireString(j, "ownerId");
    row.lastSeq = json::requireInt(j, "lastSeq");
    row.lastAt = nullableInt(j, "lastAt");
    row.readSeq = json::requireInt(j, "readSeq");
    row.lastText = json::requireString(j, "lastText");
    row.lastSenderId = json::requireString(j, "lastSenderId");
    row.peerUserId = nullableString(j, "peerUserId");
    row.peerWexaNo = nullableInt(j, "peerWexaNo");
    row.peerAccount = nullableString(j, "peerAccount");
    return row;
}

Json Message::toJson() const
{
    return Json{{"clientMsgId", json::toStd(clientMsgId)},
                {"conversationId", json::toStd(conversationId)},
                {"msgId", orNull(msgId)},
                {"senderId", json::toStd(senderId)},
                {"seq", orNull(seq)},
                {"serverTs", orNull(serverTs)},
                {"type", type},
                {"content", json::toStd(content)},
                {"replyTo", json::toStd(replyTo)},
                {"mentions", json::toStd(mentions)},
                {"state", state},
                {"status", json::toStd(status)},
                {"createdAt", createdAt}};
}

Message Message::fromJson(const Json &j)
{
    Message row;
    row.clientMsgId = json::requireString(j, "clientMsgId");
    row.conversationId = json::requireString(j, "conversationId");
    row.msgId = nullableString(j, "msgId");
    row.senderId = json::requireString(j, "senderId");
    row.seq = nullableInt(j, "seq");
    row.serverTs = nullableInt(j, "serverTs");
    row.type = static_cast<int>(json::requireInt(j, "type"));
    row.content = json::requireString(j, "content");
    row.replyTo = json::requireString(j, "replyTo");
    row.mentions = json::requireString(j, "mentions");
    row.state = static_cast<int>(json::requireInt(j, "state"));
    row.status = json::requireString(j, "status");
    row.createdAt = json::requireInt(j, "createdAt");
    return row;
}

Json MetaData::toJson() const
{
    return Json{{"key", json::toStd(key)}, {"value", json::toStd(value)}};
}

MetaData MetaData::fromJson(const Json &j)
{
    // Braced initializers are evaluated left to right, so a bad "key" is reported before a bad
    // "value".
    return MetaData{json::requireString(j, "key"), json::requireString(j, "value")};
}

} // namespace wexa::db
