// The messaging endpoints: thin methods that build a path and a body and read the answer.
#include "rest_client.h"

#include "path_segment.h"

#include <QUrl>

namespace wexa
{

namespace
{

// Form encoding of a query value: a space becomes "+", every byte outside the unreserved
// characters (letters, digits, "-", ".", "_", "~") of the UTF-8 form is percent-encoded.
QString queryComponent(const QString &text)
{
    QByteArray encoded = QUrl::toPercentEncoding(text);
    // This runs after the encoding, when a "+" from the text is already "%2B" and can't be
    // confused with a space: "a b+c" becomes "a%20b%2Bc" and then "a+b%2Bc". A "%20" in the text
    // itself is "%2520" by now and stays untouched.
    encoded.replace("%20", "+");
    return QString::fromLatin1(encoded);
}

std::string stdText(const QString &text)
{
    // toStdString() gives UTF-8, the encoding a Json string has to hold: dump() throws on text
    // that isn't valid UTF-8.
    return text.toStdString();
}

Json stringList(const QStringList &texts)
{
    // Starting from an array rather than a default Json makes an empty list go out as [] and not
    // as null.
    Json list = Json::array();
    for (const QString &text : texts)
        list.push_back(text.toStdString());
    return list;
}

} // namespace

// ---- Friends and friend requests ----

QCoro::Task<QList<FriendDto>> RestClient::friends(QString bearer)
{
    const Json data = co_await _get(QStringLiteral("/v1/friends"), bearer);
    co_return json::optList<FriendDto>(data, "friends");
}

// Parameters are taken by value because the coroutine then keeps its own copies: a reference to a
// caller's temporary would dangle once the call suspends.
QCoro::Task<void> RestClient::sendFriendRequest(QString bearer, qint64 toWexaNo, QString message)
{
    Json body = Json::object();
    body["to_wexa_no"] = toWexaNo;
    body["message"] = stdText(message);
    co_await _post(QStringLiteral("/v1/friends/requests"), std::move(body), bearer);
}

QCoro::Task<QList<FriendRequestDto>> RestClient::friendRequests(QString bearer)
{
    const Json data = co_await _get(QStringLiteral("/v1/friends/requests"), bearer);
    co_return json::optList<FriendRequestDto>(data, "requests");
}

QCoro::Task<void> RestClient::respondFriendRequest(QString bearer, QString requestId, bool accept)
{
    // The decision is part of the path and the body is an empty object: request "r1" with accept
    // false posts to "/v1/friends/requests/r1/reject". An id that pathSegment() refuses throws
    // before anything is sent.
    co_await _post(idPath("/v1/friends/requests/", requestId, accept ? "/accept" : "/reject"),
                   Json::object(), bearer);
}

QCoro::Task<void> RestClient::setFriendRemark(QString bearer, QString userId, QString remark)
{
    Json body = Json::object();
    body["remark"] = stdText(remark);
    co_await putJson(idPath("/v1/friends/", userId, "/remark"), std::move(body), bearer);
}

QCoro::Task<void> RestClient::removeFriend(QString bearer, QString userId)
{
    co_await deleteJson(idPath("/v1/friends/", userId), bearer);
}

// ---- Block list and privacy ----

QCoro::Task<QList<BlockItemDto>> RestClient::blocks(QString bearer)
{
    const Json data = co_await _get(QStringLiteral("/v1/blocks"), bearer);
    co_return json::optList<BlockItemDto>(data, "blocks");
}

QCoro::Task<void> RestClient::blockUser(QString bearer, QString userId)
{
    Json body = Json::object();
    // Blocking carries the id in the body, where it needs no percent-encoding; unblockUser() puts
    // it in the path and so goes through idPath().
    body["user_id"] = stdText(userId);
    co_await _post(QStringLiteral("/v1/blocks"), std::move(body), bearer);
}

QCoro::Task<void> RestClient::unblockUser(QString bearer, QString userId)
{
    co_await deleteJson(idPath("/v1/blocks/", userId), bearer);
}

QCoro::Task<bool> RestClient::phoneSearchable(QString bearer)
{
    const Json data = co_await _get(QStringLiteral("/v1/me/privacy"), bearer);
    const auto it = data.find("searchable_by_phone");
    // A missing key or a value that isn't a boolean, such as null or 1, reads as false. The type
    // is tested first because get<bool>() throws on another type.
    co_return it != data.end() && it->is_boolean() && it->get<bool>();
}

QCoro::Task<void> RestClient::setPhoneSearchable(QString bearer, bool searchable)
{
    Json body = Json::object();
    body["searchable_by_phone"] = searchable;
    co_await putJson(QStringLiteral("/v1/me/privacy"), std::move(body), bearer);
}

// ---- Users and the signed-in user's profile ----

QCoro::Task<UserInfo> RestClient::searchUser(QString bearer, QString query)
{
    // The text is encoded so that "&", "#" or "=" in it stays part of q: "a&b" is sent as
    // "q=a%26b".
    const Json data =
        co_await _get(QStringLiteral("/v1/users/search?q=") + queryComponent(query), bearer);
    co_return json::requireObject<UserInfo>(data, "user");
}

QCoro::Task<UserInfo> RestClient::lookupByWexaNo(QString bearer, qint64 wexaNo)
{
    // QString::number() yields plain digits, with at most a leading minus, so nothing needs
    // encoding.
    const Json data =
        co_await _get(QStringLiteral("/v1/users/by-wexa-no/") + QString::number(wexaNo), bearer);
    co_return json::requireObject<UserInfo>(data, "user");
}

QCoro::Task<UserInfo> RestClient::setAvatar(QString bearer, QString fileId)
{
    Json body = Json::object();
    body["file_id"] = stdText(fileId);
    const Json data = co_await putJson(QStringLiteral("/v1/me/avatar"), std::move(body), bearer);
    co_return json::requireObject<UserInfo>(data, "user");
}

QCoro::Task<UserInfo> RestClient::updateNickname(QString bearer, QString nickname)
{
    Json body = Json::object();
    body["nickname"] = stdText(nickname);
    const Json data = co_await putJson(QStringLiteral("/v1/me/profile"), std::move(body), bearer);
    co_return json::requireObject<UserInfo>(data, "user");
}

QCoro::Task<void> RestClient::changePassword(QString bearer, QString oldPassword,
                                             QString newPassword)
{
    Json body = Json::object();
    body["old_password"] = stdText(oldPassword);
    body["new_password"] = stdText(newPassword);
    co_await _post(QStringLiteral("/v1/me/password"), std::move(body), bearer);
}

// ---- Conversations and groups ----

QCoro::Task<QList<ConversationDto>> RestClient::conversations(QString bearer)
{
    // The order of the tests below matters: reading an absent key with [] from a const Json is
    // undefined, so contains() has to come before the null test.
    const Json data = co_await _get(QStringLiteral("/v1/conversations"), bearer);
    // An answer without the list is no list: read as empty, it would delete every stored
    // conversation.
    if (!data.is_object() || !data.contains("conversations") || data["conversations"].is_null())
        throw FormatError("missing key \"conversations\"");
    co_return json::optList<ConversationDto>(data, "conversations");
}

QCoro::Task<ConversationDto> RestClient::createDirect(QString bearer, QString peerId)
{
    // Direct chats and groups are created at the same endpoint. "type" tells them apart and goes
    // with different keys: "peer_id" here, "name" and "member_ids" in createGroup().
    Json body = Json::object();
    body["type"] = "direct";
    body["peer_id"] = stdText(peerId);
    // The conversation is read from the data object itself, unlike the user calls, which look
    // under "user".
    co_return ConversationDto::fromJson(
        co_await _post(QStringLiteral("/v1/conversations"), std::move(body), bearer));
}

QCoro::Task<ConversationDto> RestClient::createGroup(QString bearer, QString name,
                                                     QStringList memberIds)
{
    Json body = Json::object();
    body["type"] = "group";
    body["name"] = stdText(name);
    body["member_ids"] = stringList(memberIds);
    co_return ConversationDto::fromJson(
        co_await _post(QStringLiteral("/v1/conversations"), std::move(body), bearer));
}

QCoro::Task<ConversationDto> RestClient::joinGroup(QString bearer, QString token)
{
    Json body = Json::object();
    body["token"] = stdText(token);
    co_return ConversationDto::fromJson(
        co_await _post(QStringLiteral("/v1/groups/join"), std::move(body), bearer));
}

QCoro::Task<QString> RestClient::groupInvite(QString bearer, QString conversationId)
{
    const Json data =
        co_await _post(idPath("/v1/groups/", conversationId, "/invite"), Json::object(), bearer);
    // Only the token is handed back; joinGroup() sends a token under the same key.
    co_return json::optString(data, "token");
}

QCoro::Task<ConversationDto> RestClient::updateGroup(QString bearer, QString conversationId,
                                                     std::optional<QString> name,
                                                     std::optional<QString> announcement)
{
    // A key is left out when its argument is nullopt, but an empty string is sent: announcement ""
    // gives {"announcement":""}. With two nullopts the body is {} and the request still goes out.
    Json body = Json::object();
    if (name)
        body["name"] = stdText(*name);
    if (announcement)
        body["announcement"] = stdText(*announcement);
    co_return ConversationDto::fromJson(
        co_await putJson(idPath("/v1/groups/", conversationId), std::move(body), bearer));
}

QCoro::Task<ConversationDto> RestClient::updateGroupMembers(QString bearer, QString conversationId,
                                                            QStringList add, QStringList remove)
{
    // Both keys are sent even when a list is empty: adding only "u1" gives
    // {"add":["u1"],"remove":[]}.
    Json body = Json::object();
    body["add"] = stringList(add);
    body["remove"] = stringList(remove);
    co_return ConversationDto::fromJson(
        co_await _post(idPath("/v1/groups/", conversationId, "/members"), std::move(body), bearer));
}

QCoro::Task<void> RestClient::leaveGroup(QString bearer, QString conversationId)
{
    co_await _post(idPath("/v1/groups/", conversationId, "/leave"), Json::object(), bearer);
}

QCoro::Task<void> RestClient::dissolveGroup(QString bearer, QString conversationId)
{
    co_await _post(idPath("/v1/groups/", conversationId, "/dissolve"), Json::object(), bearer);
}

// ---- Messages ----

QCoro::Task<QList<MessageDto>> RestClient::sync(QString bearer, QString conversationId,
                                                qint64 afterSeq)
{
    // Built by concatenation: an encoded id holds "%" signs that arg() would read as markers.
    const QString target = QStringLiteral("/v1/sync?conversation_id=") +
                           queryComponent(conversationId) + QStringLiteral("&after_seq=") +
                           QString::number(afterSeq) + QStringLiteral("&limit=") +
                           QString::number(kSyncPageSize);
    // One call fetches one page: conversation "c1" after 40 asks for
    // "/v1/sync?conversation_id=c1&after_seq=40&limit=200". To read further, the caller has to
    // call again with a higher afterSeq.
    const Json data = co_await _get(target, bearer);
    co_return json::optList<MessageDto>(data, "messages");
}

QCoro::Task<void> RestClient::reportMessage(QString bearer, QString conversationId, QString msgId,
                                            QString reason)
{
    Json body = Json::object();
    body["conversation_id"] = stdText(conversationId);
    body["msg_id"] = stdText(msgId);
    body["reason"] = stdText(reason);
    co_await _post(QStringLiteral("/v1/reports"), std::move(body), bearer);
}

// ---- Administration ----

QCoro::Task<QList<AdminUserDto>> RestClient::adminUsers(QString bearer)
{
    // The limit is fixed and no further page is requested, so the result is what one answer holds.
    const Json data = co_await _get(QStringLiteral("/v1/admin/users?limit=100"), bearer);
    co_return json::optList<AdminUserDto>(data, "users");
}

QCoro::Task<AdminUserDto> RestClient::adminUser(QString bearer, qint64 wexaNo)
{
    const Json data =
        co_await _get(QStringLiteral("/v1/admin/users/") + QString::number(wexaNo), bearer);
    co_return json::requireObject<AdminUserDto>(data, "user");
}

QCoro::Task<AdminUserDto> RestClient::adminAction(QString bearer, qint64 wexaNo, QString action)
{
    // The number comes before the action, so the path is put together in two steps: 12 and
    // "freeze" give "/v1/admin/users/12/freeze". The action passes through pathSegment(), so an
    // empty one throws and a "/" in it is encoded.
    const QString target =
        QStringLiteral("/v1/admin/users/") + QString::number(wexaNo) + QLatin1Char('/');
    const Json data = co_await _post(target + pathSegment(action), Json::object(), bearer);
    co_return json::requireObject<AdminUserDto>(data, "user");
}

// With an empty bearer no Authorization header is sent and _freshToken() declines, so an error
// answer reaches the caller after a single attempt.
QCoro::Task<Json> RestClient::version()
{
    co_return co_await _get(QStringLiteral("/v1/version"), QString());
}

QCoro::Task<Json> RestClient::ping()
{
    co_return co_await _get(QStringLiteral("/v1/ping"), QString());
}

} // namespace wexa
