// ChatService: contacts, groups, profile operations and the conversation cache lookups.
#include "chat_service.h"

#include "format.h"

#include "app_database.h"
#include "chat_dao.h"

#include <QDateTime>

#include <algorithm>
#include <stdexcept>

namespace wexa
{

// ---- Forwarding operations ----

QCoro::Task<QList<FriendDto>> ChatService::loadFriends()
{
    // The calls in this section read the token from _session when they start and let REST errors
    // through to the caller. They change neither the store nor the conversation cache.
    co_return co_await _rest->friends(_session.accessToken);
}

QCoro::Task<void> ChatService::sendFriendRequest(qint64 wexaNo, QString greeting)
{
    co_await _rest->sendFriendRequest(_session.accessToken, wexaNo, greeting);
}

QCoro::Task<QList<FriendRequestDto>> ChatService::loadFriendRequests()
{
    co_return co_await _rest->friendRequests(_session.accessToken);
}

QCoro::Task<void> ChatService::respondFriendRequest(QString requestId, bool accept)
{
    co_await _rest->respondFriendRequest(_session.accessToken, requestId, accept);
}

QCoro::Task<void> ChatService::setFriendRemark(QString userId, QString remark)
{
    co_await _rest->setFriendRemark(_session.accessToken, userId, remark);
}

QCoro::Task<void> ChatService::removeFriend(QString userId)
{
    co_await _rest->removeFriend(_session.accessToken, userId);
}

QCoro::Task<QList<BlockItemDto>> ChatService::loadBlocks()
{
    co_return co_await _rest->blocks(_session.accessToken);
}

QCoro::Task<void> ChatService::blockUser(QString userId)
{
    co_await _rest->blockUser(_session.accessToken, userId);
}

QCoro::Task<void> ChatService::unblockUser(QString userId)
{
    co_await _rest->unblockUser(_session.accessToken, userId);
}

QCoro::Task<bool> ChatService::loadPhoneSearchable()
{
    co_return co_await _rest->phoneSearchable(_session.accessToken);
}

QCoro::Task<void> ChatService::setPhoneSearchable(bool on)
{
    co_await _rest->setPhoneSearchable(_session.accessToken, on);
}

QCoro::Task<UserInfo> ChatService::searchUser(QString text)
{
    co_return co_await _rest->searchUser(_session.accessToken, text);
}

QCoro::Task<QString> ChatService::createGroupInvite(QString conversationId)
{
    co_return co_await _rest->groupInvite(_session.accessToken, conversationId);
}

QCoro::Task<void> ChatService::changePassword(QString oldPassword, QString newPassword)
{
    co_await _rest->changePassword(_session.accessToken, oldPassword, newPassword);
}

// ---- Conversation operations ----

QCoro::Task<QString> ChatService::_merge(ConversationDto dto)
{
    // Copied first, because dto is moved from on the next line and its id could not be relied on
    // afterwards.
    const QString id = dto.id;
    // Caches and stores the conversation and queues a catch-up if the server has more messages.
    // During a list refresh it also records the id, so a list fetched before this conversation
    // existed does not get it deleted.
    co_await _upsertConversation(std::move(dto));
    co_return id;
}

QCoro::Task<QString> ChatService::startDirect(qint64 wexaNo)
{
    QPointer<ChatService> self(this);
    const UserInfo user = co_await _rest->lookupByWexaNo(_session.accessToken, wexaNo);
    // An empty id tells the caller that no conversation was opened.
    if (!self)
        co_return QString();
    co_return co_await startDirectWith(user.id);
}

QCoro::Task<QString> ChatService::startDirectWith(QString userId)
{
    QPointer<ChatService> self(this);
    // Refused before any request is made. As an ApiException it reaches callers in the same form
    // as an error code from the server.
    if (userId == _session.userId)
        throw ApiException(20006, QStringLiteral("不能和自己聊天"));
    ConversationDto dto = co_await _rest->createDirect(_session.accessToken, userId);
    // The conversation already exists on the server, so its id is still returned; only the local
    // merge is skipped.
    if (!self)
        co_return dto.id;
    co_return co_await _merge(std::move(dto));
}

QCoro::Task<QString> ChatService::joinGroup(QString token)
{
    QPointer<ChatService> self(this);
    // Joining, like creating a group, answers with the full conversation, so it can be merged at
    // once without fetching the list.
    ConversationDto dto = co_await _rest->joinGroup(_session.accessToken, token);
    if (!self)
        co_return dto.id;
    co_return co_await _merge(std::move(dto));
}

QCoro::Task<QString> ChatService::createGroup(QString name, QStringList memberIds)
{
    QPointer<ChatService> self(this);
    ConversationDto dto = co_await _rest->createGroup(_session.accessToken, name, memberIds);
    if (!self)
        co_return dto.id;
    co_return co_await _merge(std::move(dto));
}

QCoro::Task<void> ChatService::renameGroup(QString conversationId, QString name)
{
    QPointer<ChatService> self(this);
    // Only the name is passed; nullopt stands in the announcement's place, where
    // setGroupAnnouncement passes its text.
    ConversationDto dto =
        co_await _rest->updateGroup(_session.accessToken, conversationId, name, std::nullopt);
    if (self)
        co_await _merge(std::move(dto));
}

QCoro::Task<void> ChatService::setGroupAnnouncement(QString conversationId, QString text)
{
    QPointer<ChatService> self(this);
    // An empty text is still passed as a value, which differs from the nullopt given for the name.
    ConversationDto dto =
        co_await _rest->updateGroup(_session.accessToken, conversationId, std::nullopt, text);
    if (self)
        co_await _merge(std::move(dto));
}

QCoro::Task<void> ChatService::updateGroupMembers(QString conversationId, QStringList add,
                                                  QStringList remove)
{
    QPointer<ChatService> self(this);
    // Additions and removals go in one request, and the cached member list is taken from the
    // server's answer, not worked out from the two lists.
    ConversationDto dto =
        co_await _rest->updateGroupMembers(_session.accessToken, conversationId, add, remove);
    if (self)
        co_await _merge(std::move(dto));
}

QCoro::Task<void> ChatService::leaveGroup(QString conversationId)
{
    QPointer<ChatService> self(this);
    // The server comes first: if it refuses, the exception skips the drop and the conversation
    // stays in the store and the cache.
    co_await _rest->leaveGroup(_session.accessToken, conversationId);
    if (self)
        co_await _dropConversation(conversationId);
}

QCoro::Task<void> ChatService::dissolveGroup(QString conversationId)
{
    QPointer<ChatService> self(this);
    co_await _rest->dissolveGroup(_session.accessToken, conversationId);
    if (self)
        co_await _dropConversation(conversationId);
}

// Removes the local traces of a conversation: the stored data, the cache entry and the peer's read
// mark. The store goes first, so if the deletion throws, the cache still matches what is stored.
QCoro::Task<void> ChatService::_dropConversation(QString conversationId)
{
    QPointer<ChatService> self(this);
    co_await dao().deleteConversation(conversationId);
    if (!self)
        co_return;
    _uncacheConversation(conversationId);
    // The map is copied, changed and set back as a whole, the same way _raisePeerRead updates it.
    auto reads = _peerRead.value();
    reads.remove(conversationId);
    _peerRead.set(std::move(reads));
}

// Works on the local store only: nothing is sent to the server, and the conversation stays in the
// cache.
QCoro::Task<void> ChatService::clearHistory(QString conversationId)
{
    // The sync mark moves past the cleared seqs in the same job, so no later sync brings
    // them back.
    co_await dao().clearHistory(conversationId, QDateTime::currentMSecsSinceEpoch());
}

// ---- Cache lookups ----

void ChatService::_cacheConversation(const ConversationDto &dto)
{
    // Tested before the insert, after which the id would always be found. A known id keeps its
    // place in _convOrder, so the order is that of first caching and has no duplicates.
    if (!_convCache.contains(dto.id))
        _convOrder.append(dto.id);
    _convCache.insert(dto.id, dto);
}

void ChatService::_uncacheConversation(const QString &conversationId)
{
    // Both containers have to hold the same ids, as commonGroups looks up each ordered id without
    // a check. remove() reports whether the id was cached, which spares the list scan for unknown
    // ones.
    if (_convCache.remove(conversationId))
        _convOrder.removeAll(conversationId);
}

std::optional<ConversationDto> ChatService::convDto(const QString &conversationId) const
{
    const auto it = _convCache.constFind(conversationId);
    if (it == _convCache.constEnd())
        return std::nullopt;
    return *it;
}

// An unknown conversation and one without members both give an empty list; use convDto to tell
// them apart.
QList<MemberDto> ChatService::membersOf(const QString &conversationId) const
{
    const auto it = _convCache.constFind(conversationId);
    return it == _convCache.constEnd() ? QList<MemberDto>() : it->members;
}

std::optional<MemberDto> ChatService::memberOf(const QString &conversationId,
                                               const QString &userId) const
{
    for (const MemberDto &member : membersOf(conversationId)) {
        if (member.userId == userId)
            return member;
    }
    return std::nullopt;
}

// Searches the cached conversations in the order they were first cached and returns the first
// match. If a user appears in several with different details, the earliest cached conversation
// decides.
std::optional<MemberDto> ChatService::userById(const QString &userId) const
{
    for (const QString &id : _convOrder) {
        // value() returns a temporary, but the loop binds directly to a member of it, which keeps
        // the whole object alive until the loop ends.
        for (const MemberDto &member : _convCache.value(id).members) {
            if (member.userId == userId)
                return member;
        }
    }
    return std::nullopt;
}

QString ChatService::memberName(const QString &userId) const
{
    const auto member = userById(userId);
    // A user found in no cached conversation is shown by the raw id, so the result is usable
    // before the list has loaded.
    return member ? member->displayName() : userId;
}

QList<ConversationDto> ChatService::commonGroups(const QString &userId) const
{
    QList<ConversationDto> groups;
    for (const QString &id : _convOrder) {
        // Dereferenced without a check: _cacheConversation and _uncacheConversation keep every
        // ordered id in the cache.
        const ConversationDto &dto = *_convCache.constFind(id);
        if (dto.type != u"group")
            continue;
        bool withUser = false;
        bool withMe = false;
        // The signed-in user has to be listed as well, so a cached group that no longer lists them
        // is left out. If userId is the user's own id, one member sets both flags and all their
        // groups are returned.
        for (const MemberDto &member : dto.members) {
            withUser = withUser || member.userId == userId;
            withMe = withMe || member.userId == _session.userId;
        }
        if (withUser && withMe)
            groups.append(dto);
    }
    // Newest first, with a missing time counted as 0: times 300, none and 500 come out as 500,
    // 300, none. Equal times keep the cache order.
    std::stable_sort(groups.begin(), groups.end(), [](const auto &a, const auto &b) {
        return a.lastMsgAt.value_or(0) > b.lastMsgAt.value_or(0);
    });
    return groups;
}

// ---- Profile ----

QCoro::Task<void> ChatService::updateNickname(QString nickname)
{
    QPointer<ChatService> self(this);
    const UserInfo user = co_await _rest->updateNickname(_session.accessToken, nickname);
    if (!self)
        co_return;
    // Taken from the server's answer, not from the argument, so the session holds the name the
    // server reports.
    _session.nickname = user.nickname;
    co_await dao().setMetaValue(QStringLiteral("auth.nickname"), user.nickname);
    // Raised only after the session and the store both hold the new name; if the store write
    // throws, the revision stays unchanged.
    if (self)
        _profileRev.set(_profileRev.value() + 1);
}

QCoro::Task<void> ChatService::setWexaNo(qint64 wexaNo)
{
    // No request is made here. The members are changed before the only await, so nothing touches
    // the service after a suspension and no QPointer is needed.
    _session.wexaNo = wexaNo;
    _profileRev.set(_profileRev.value() + 1);
    co_await dao().setMetaValue(QStringLiteral("auth.wexa_no"), QString::number(wexaNo));
}

QCoro::Task<void> ChatService::updateAvatar(QString file)
{
    QPointer<ChatService> self(this);
    const Json answer = co_await _rest->uploadMediaFile(
        _session.accessToken, file, QStringLiteral("image"), avatarContentType(file));
    if (!self)
        co_return;
    QString mediaId;
    if (const auto id = answer.find("id"); id != answer.end() && id->is_string())
        mediaId = json::toQString(id->get<std::string>());
    // Has to stop here: setAvatar with an empty id is how clearAvatar removes the picture, so
    // going on would delete the current avatar.
    if (mediaId.isEmpty())
        throw std::runtime_error("上传失败");
    const UserInfo user = co_await _rest->setAvatar(_session.accessToken, mediaId);
    if (!self)
        co_return;
    // The session changes only after both the upload and setAvatar have succeeded; an error in
    // either leaves the old avatar in place.
    _session.avatarFileId = user.avatarFileId;
    co_await dao().setMetaValue(QStringLiteral("auth.avatar_file_id"), user.avatarFileId);
    if (self)
        _profileRev.set(_profileRev.value() + 1);
}

QCoro::Task<void> ChatService::clearAvatar()
{
    QPointer<ChatService> self(this);
    // The empty id asks the server to remove the avatar. The session and the stored value are
    // cleared only once that has succeeded.
    co_await _rest->setAvatar(_session.accessToken, QString());
    if (!self)
        co_return;
    _session.avatarFileId.clear();
    co_await dao().setMetaValue(QStringLiteral("auth.avatar_file_id"), QString());
    if (self)
        _profileRev.set(_profileRev.value() + 1);
}

} // namespace wexa
