/*
 * Runs group conversations on the conversations, members and group_invites tables. Apart from
 * create and join, the public operations begin with requireGroupMember, which checks the caller
 * and returns the owner's id for the owner-only rules. Joining relies on an invitation token
 * instead. Users enter a group through addMembers, which holds the size limit and the blocking
 * rule. Operations that change several tables or rows do so in a transaction and build their reply
 * after the commit.
 */
#include "group_service.h"

#include "crypto.h"
#include "errors.h"
#include "users.h"
#include "validate.h"

#include <algorithm>

namespace wexa::server
{

std::string GroupService::requireGroupMember(const std::string &groupId, const std::string &userId)
{
    // This throws for a caller who is not a member, so the conversation row is expected to exist
    // below and the result of executeStep is not checked.
    _conversations.requireMember(groupId, userId);
    auto q = _ctx.db.prepare("SELECT type, owner_id FROM conversations WHERE id=?");
    q.bind(1, groupId);
    q.executeStep();
    // Direct chats share the conversations table, so a member of one gets this far and has to be
    // turned away here.
    if (q.getColumn(0).getString() != "group")
        throw ApiError(code::notAllowed, "not a group");
    return q.getColumn(1).getString();
}

std::size_t GroupService::memberCount(const std::string &groupId)
{
    auto q = _ctx.db.prepare("SELECT COUNT(*) FROM members WHERE conversation_id=?");
    q.bind(1, groupId);
    // COUNT without GROUP BY gives exactly one row, even for a group with no members.
    q.executeStep();
    return static_cast<std::size_t>(q.getColumn(0).getInt64());
}

void GroupService::dropInvitesOf(const std::string &groupId, const std::string &userId)
{
    auto q = _ctx.db.prepare("DELETE FROM group_invites WHERE conversation_id=? AND created_by=?");
    q.bind(1, groupId);
    q.bind(2, userId);
    q.exec();
}

void GroupService::addMembers(const std::string &groupId, const std::vector<std::string> &userIds,
                              const std::string &adderId)
{
    // Everyone is checked before anyone is inserted, so a refusal here has added nobody. Ids that
    // are already members or appear twice are skipped, not refused, and do not count towards the
    // limit.
    std::vector<std::string> fresh;
    for (const auto &id : userIds) {
        requireUser(_ctx.db, id);
        // An empty adderId turns the blocking rule off. The adder's own id is exempt, since create
        // passes the creator in the list. The test comes before the membership test, so it also
        // applies to ids that are already members.
        if (!adderId.empty() && id != adderId && _conversations.hasBlocked(id, adderId))
            throw ApiError(code::blocked, "a user you added has blocked you");
        if (!_conversations.isMember(groupId, id) &&
            std::find(fresh.begin(), fresh.end(), id) == fresh.end())
            fresh.push_back(id);
    }
    // Exactly 500 is allowed: 499 members and one new id pass, 499 and two new ids make 501 and
    // are refused.
    if (memberCount(groupId) + fresh.size() > maxMembers)
        throw ApiError(code::groupFull, "a group holds at most 500 members");
    // Everyone added in one call shares this time; leave breaks such ties by user_id when it picks
    // a new owner.
    const auto now = _ctx.clock.nowMs();
    for (const auto &id : fresh) {
        // New members start at the current end, so old messages do not count as unread.
        auto q =
            _ctx.db.prepare("INSERT INTO members(conversation_id, user_id, read_seq, joined_at) "
                            "VALUES(?1, ?2, (SELECT last_seq FROM conversations WHERE id=?1), ?3)");
        q.bind(1, groupId);
        q.bind(2, id);
        q.bind(3, now);
        q.exec();
    }
}

Json GroupService::create(const AuthUser &user, const Json &body)
{
    const auto name = optTextField(body, "name", 64).value_or("");
    auto memberIds = idListField(body, "member_ids", maxMembers);
    // The creator is taken out wherever the request listed them and put in front below, so they
    // are a member exactly once. They count towards the limit: 500 other ids plus the creator are
    // refused.
    memberIds.erase(std::remove(memberIds.begin(), memberIds.end(), user.userId), memberIds.end());
    const auto id = "c" + crypto::randomHex(12);
    // A refusal in addMembers leaves before the commit, so no group without members remains. The
    // conversation row must come first, because addMembers reads last_seq from it.
    Transaction tx(_ctx.db);
    auto q = _ctx.db.prepare("INSERT INTO conversations(id, type, owner_id, name, created_at) "
                             "VALUES(?, 'group', ?, ?, ?)");
    q.bind(1, id);
    q.bind(2, user.userId);
    q.bind(3, name);
    q.bind(4, _ctx.clock.nowMs());
    q.exec();
    memberIds.insert(memberIds.begin(), user.userId);
    addMembers(id, memberIds, user.userId);
    tx.commit();
    return _conversations.conversationJson(id, user.userId);
}

// Any member may invite, not only the owner. The token is valid for seven days, 604,800,000 ms
// from now.
Json GroupService::invite(const AuthUser &user, const std::string &groupId)
{
    requireGroupMember(groupId, user.userId);
    const auto token = crypto::randomHex(8);
    const auto expires = _ctx.clock.nowMs() + inviteTtlMs;
    auto q = _ctx.db.prepare("INSERT INTO group_invites(token, conversation_id, created_by, "
                             "expires_at) VALUES(?, ?, ?, ?)");
    q.bind(1, token);
    q.bind(2, groupId);
    q.bind(3, user.userId);
    q.bind(4, expires);
    q.exec();
    return Json{{"token", token}, {"expires_at", expires}};
}

Json GroupService::join(const AuthUser &user, const Json &body)
{
    const auto token = textField(body, "token", 64);
    // The token works only while it has not expired, the group is not dissolved and its creator is
    // still a member. All other cases get the same error. Using a token does not delete it, so
    // several people can join with one.
    auto q = _ctx.db.prepare(
        "SELECT i.conversation_id FROM group_invites i JOIN conversations c ON c.id = "
        "i.conversation_id JOIN members m ON m.conversation_id = i.conversation_id AND "
        "m.user_id = i.created_by WHERE i.token=? AND i.expires_at>? AND c.dissolved=0");
    q.bind(1, token);
    q.bind(2, _ctx.clock.nowMs());
    if (!q.executeStep())
        throw ApiError(code::badInvite, "invalid or expired invitation");
    const auto groupId = q.getColumn(0).getString();
    // Ends the read before addMembers writes; groupId was copied out first.
    q.reset();
    // No adder is given, so blocks do not matter here. Someone who is already a member is not
    // inserted again and simply gets the conversation.
    addMembers(groupId, {user.userId}, {});
    return _conversations.conversationJson(groupId, user.userId);
}

Json GroupService::update(const AuthUser &user, const std::string &groupId, const Json &body)
{
    const auto owner = requireGroupMember(groupId, user.userId);
    // Both fields are read before anything is written, so a bad announcement can't leave a changed
    // name behind.
    const auto name = optTextField(body, "name", 64);
    const auto announcement = optTextField(body, "announcement", 2000, true);
    // A member who sends neither field is not refused and gets the conversation unchanged.
    if ((name || announcement) && owner != user.userId)
        throw ApiError(code::notAllowed, "only the owner may change the group");
    if (name) {
        auto q = _ctx.db.prepare("UPDATE conversations SET name=? WHERE id=?");
        q.bind(1, *name);
        q.bind(2, groupId);
        q.exec();
    }
    if (announcement) {
        auto q = _ctx.db.prepare("UPDATE conversations SET announcement=? WHERE id=?");
        q.bind(1, *announcement);
        q.bind(2, groupId);
        q.exec();
    }
    return _conversations.conversationJson(groupId, user.userId);
}

Json GroupService::updateMembers(const AuthUser &user, const std::string &groupId, const Json &body)
{
    const auto owner = requireGroupMember(groupId, user.userId);
    const auto add = idListField(body, "add", maxMembers);
    const auto remove = idListField(body, "remove", maxMembers);
    if ((!add.empty() || !remove.empty()) && owner != user.userId)
        throw ApiError(code::notAllowed, "only the owner may add or remove members");
    // The owner has to use leave, which passes the group on; removing them here would leave it
    // with an owner who is not a member.
    if (std::find(remove.begin(), remove.end(), owner) != remove.end())
        throw ApiError(code::notAllowed, "the owner cannot be removed");
    // Removal comes before adding so that it frees places: a full group can swap two members for
    // two others in one call. An id in both lists is removed and added again, with a new joined_at
    // and read position.
    Transaction tx(_ctx.db);
    for (const auto &id : remove) {
        auto q = _ctx.db.prepare("DELETE FROM members WHERE conversation_id=? AND user_id=?");
        q.bind(1, groupId);
        q.bind(2, id);
        q.exec();
        // join already refuses the invitations of someone who is no longer a member, but undeleted
        // ones would work again if that person came back.
        dropInvitesOf(groupId, id);
    }
    addMembers(groupId, add, user.userId);
    tx.commit();
    return _conversations.conversationJson(groupId, user.userId);
}

void GroupService::leave(const AuthUser &user, const std::string &groupId)
{
    const auto owner = requireGroupMember(groupId, user.userId);
    Transaction tx(_ctx.db);
    // The leaver's row goes first, so the search for a successor below can't find them again.
    auto q = _ctx.db.prepare("DELETE FROM members WHERE conversation_id=? AND user_id=?");
    q.bind(1, groupId);
    q.bind(2, user.userId);
    q.exec();
    dropInvitesOf(groupId, user.userId);
    if (owner == user.userId) {
        // The longest-standing member takes over; an empty group ends.
        auto next = _ctx.db.prepare("SELECT user_id FROM members WHERE conversation_id=? "
                                    "ORDER BY joined_at, user_id LIMIT 1");
        next.bind(1, groupId);
        const bool someone = next.executeStep();
        const auto successor = someone ? next.getColumn(0).getString() : std::string();
        // The successor's id is already copied, so the read can end before the same conversation
        // is updated.
        next.reset();
        // Both statements take the same two parameters in the same order, so the binding below
        // serves either.
        auto set = _ctx.db.prepare(someone ? "UPDATE conversations SET owner_id=? WHERE id=?"
                                           : "UPDATE conversations SET dissolved=1, owner_id=? "
                                             "WHERE id=?");
        set.bind(1, successor);
        set.bind(2, groupId);
        set.exec();
    }
    tx.commit();
}

void GroupService::dissolve(const AuthUser &user, const std::string &groupId)
{
    const auto owner = requireGroupMember(groupId, user.userId);
    if (owner != user.userId)
        throw ApiError(code::notAllowed, "only the owner may dissolve the group");
    Transaction tx(_ctx.db);
    // Only the flag is set; the rows in members stay.
    auto q = _ctx.db.prepare("UPDATE conversations SET dissolved=1 WHERE id=?");
    q.bind(1, groupId);
    q.exec();
    auto invites = _ctx.db.prepare("DELETE FROM group_invites WHERE conversation_id=?");
    invites.bind(1, groupId);
    invites.exec();
    tx.commit();
}

} // namespace wexa::server
