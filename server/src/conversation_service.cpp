/*
 * Stores and serves conversations: their members, numbered messages, read marks, recalls, reports
 * and shared files. The methods sync, report, markRead and recall first prove membership through
 * requireMember, and send does so through sendTarget. The conversation's last_seq ties the parts
 * together: send raises it to number a message, the conversation answers find their last message
 * by it, and markRead takes it as the upper bound. Both send and recall change the messages and
 * the file links within one unit, so that the two tables agree. Refusals leave as ApiError.
 */
#include "conversation_service.h"

#include "crypto.h"
#include "errors.h"
#include "json_limits.h"
#include "media_service.h"
#include "users.h"
#include "validate.h"

namespace wexa::server
{

namespace
{
// readMessage reads these by position, 0 to 10, so a column added or moved here must be moved
// there too. The trailing space lets callers append their WHERE directly.
const char *const messageColumns =
    "SELECT id, conversation_id, sender_id, client_msg_id, seq, server_ts, type, content, "
    "reply_to, mentions, state FROM messages ";

StoredMessage readMessage(Statement &q)
{
    StoredMessage m;
    m.id = q.getColumn(0).getString();
    m.conversationId = q.getColumn(1).getString();
    m.senderId = q.getColumn(2).getString();
    m.clientMsgId = q.getColumn(3).getString();
    m.seq = q.getColumn(4).getInt64();
    m.serverTs = q.getColumn(5).getInt64();
    m.type = q.getColumn(6).getInt();
    m.content = q.getColumn(7).getString();
    m.replyTo = q.getColumn(8).getString();
    // Parsing with exceptions off gives a discarded value for bad text; that is no array, so the
    // message is still read, with no mentions.
    const Json mentions = Json::parse(q.getColumn(9).getString(), nullptr, false);
    if (mentions.is_array())
        for (const auto &id : mentions)
            if (id.is_string())
                m.mentions.push_back(id.get<std::string>());
    m.state = q.getColumn(10).getInt();
    return m;
}

// Being noreturn, it lets send use the parsed content right after the check that calls it.
[[noreturn]] void badMessage(const std::string &why)
{
    throw ApiError(code::badMessage, why);
}
} // namespace

namespace
{
// Stored content that is not an object reads as an empty one.
Json contentObject(const std::string &stored)
{
    // A recalled message is stored as '{}' and so comes out as an empty object, like content that
    // does not parse.
    Json content = Json::parse(stored, nullptr, false);
    if (!content.is_object())
        content = Json::object();
    return content;
}

// A conversation's row as the list and the single answer give it, from these columns; the
// members, the viewer's read mark and the last message are filled in after.
const char *const conversationRowColumns =
    "c.id, c.type, c.owner_id, c.name, c.announcement, c.last_seq, c.last_msg_at";

Json conversationRow(Statement &q)
{
    Json out{{"id", q.getColumn(0).getString()},
             {"type", q.getColumn(1).getString()},
             {"owner_id", q.getColumn(2).getString()},
             {"name", q.getColumn(3).getString()},
             {"announcement", q.getColumn(4).getString()},
             {"last_msg_seq", q.getColumn(5).getInt64()},
             {"last_msg_at", nullptr},
             {"members", Json::array()},
             {"read_seq", 0},
             {"last_message", nullptr}};
    // A conversation without a message has no time yet and answers null, not a number a client
    // could take for a date.
    if (!q.getColumn(6).isNull())
        out["last_msg_at"] = q.getColumn(6).getInt64();
    return out;
}

// The last message's preview, from these columns of the message at the conversation's last
// seq (joined as l); null when there is none.
const char *const lastMessageColumns =
    "l.id, l.sender_id, l.server_ts, l.type, l.content, l.state, l.reply_to";

// `first` is the position of l.id in the caller's SELECT. Both callers pass 7, because the seven
// conversation columns take 0 to 6. The LEFT JOIN yields a null id when no message matched.
Json lastMessagePreview(Statement &q, int first)
{
    if (q.getColumn(first).isNull())
        return nullptr;
    return Json{{"msg_id", q.getColumn(first).getString()},
                {"sender_id", q.getColumn(first + 1).getString()},
                {"server_ts", q.getColumn(first + 2).getInt64()},
                {"type", q.getColumn(first + 3).getInt()},
                {"content", contentObject(q.getColumn(first + 4).getString())},
                {"state", q.getColumn(first + 5).getInt()},
                {"reply_to", q.getColumn(first + 6).getString()}};
}

// A member as the viewer sees them, from these columns (members m, users u, and the viewer's
// friendship f); only friends and the viewer see more of a phone number.
const char *const memberRowColumns =
    "m.user_id, m.read_seq, u.wexa_no, COALESCE(u.phone, ''), u.nickname, u.avatar_file_id, "
    "f.friend_id IS NOT NULL";

// `first` is the position of m.user_id: 0 in conversationJson, 1 in list, where the conversation
// id stands in front. The caller has read the user id already and passes it in. The viewer gets
// their own phone number whole; others go through maskPhone, which is told whether the viewer has
// them as a friend.
Json memberRow(Statement &q, int first, const std::string &userId, const std::string &viewerId)
{
    const auto phone = q.getColumn(first + 3).getString();
    return Json{{"user_id", userId},
                {"wexa_no", q.getColumn(first + 2).getInt64()},
                {"account", userId == viewerId
                                ? phone
                                : maskPhone(phone, q.getColumn(first + 6).getInt() != 0)},
                {"read_seq", q.getColumn(first + 1).getInt64()},
                {"nickname", q.getColumn(first + 4).getString()},
                {"avatar_file_id", q.getColumn(first + 5).getString()}};
}
} // namespace

// The content goes out as a nested object, not as the string the table holds, so clients need no
// second parse.
Json ConversationService::messageJson(const StoredMessage &m)
{
    return Json{{"conversation_id", m.conversationId},
                {"msg_id", m.id},
                {"sender_id", m.senderId},
                {"client_msg_id", m.clientMsgId},
                {"seq", m.seq},
                {"server_ts", m.serverTs},
                {"type", m.type},
                {"content", contentObject(m.content)},
                {"state", m.state},
                {"reply_to", m.replyTo},
                {"mentions", m.mentions}};
}

// A malformed id, an unknown conversation and a dissolved one all give nullopt; callers cannot
// tell them apart.
std::optional<std::string> ConversationService::typeOf(const std::string &conversationId)
{
    if (!validId(conversationId))
        return std::nullopt;
    auto q = _ctx.db.cached("SELECT type FROM conversations WHERE id=? AND dissolved=0");
    q.bind(1, conversationId);
    if (!q.executeStep())
        return std::nullopt;
    return q.getColumn(0).getString();
}

// The join is there for the dissolved flag: member rows of a dissolved conversation do not count,
// even while they are still in the table.
bool ConversationService::isMember(const std::string &conversationId, const std::string &userId)
{
    auto q = _ctx.db.cached("SELECT 1 FROM members m JOIN conversations c ON c.id = "
                            "m.conversation_id WHERE m.conversation_id=? AND m.user_id=? AND "
                            "c.dissolved=0");
    q.bind(1, conversationId);
    q.bind(2, userId);
    return q.executeStep();
}

// Malformed id, unknown conversation, dissolved conversation and plain outsider get the same
// error, so the answer does not tell a stranger whether a conversation exists.
void ConversationService::requireMember(const std::string &conversationId,
                                        const std::string &userId)
{
    if (!validId(conversationId) || !isMember(conversationId, userId))
        throw ApiError(code::notMember, "not a member of this conversation");
}

// Does not look at the dissolved flag; sendTarget asks typeOf and isMember first. The user id
// breaks ties in joined_at, which occur in each direct conversation because createDirect gives
// both members the same time.
std::vector<std::string> ConversationService::memberIds(const std::string &conversationId)
{
    auto q = _ctx.db.cached(
        "SELECT user_id FROM members WHERE conversation_id=? ORDER BY joined_at, user_id");
    q.bind(1, conversationId);
    std::vector<std::string> out;
    while (q.executeStep())
        out.push_back(q.getColumn(0).getString());
    return out;
}

namespace
{
// Drains a bound statement and keeps the first column of each row.
std::vector<std::string> column(Statement &q)
{
    std::vector<std::string> out;
    while (q.executeStep())
        out.push_back(q.getColumn(0).getString());
    return out;
}
} // namespace

// Who may see this user's presence: the people on their friend list, and the members of
// conversations where they have written (m1.wrote). UNION drops duplicates, and the set operators
// work from left to right, so EXCEPT removes people the user has blocked from both groups. A
// friend who is blocked is therefore left out.
std::vector<std::string> ConversationService::presenceAudienceOf(const std::string &userId)
{
    auto q =
        _ctx.db.prepare("SELECT friend_id FROM friends WHERE user_id=?1 UNION "
                        "SELECT m2.user_id FROM members m1 JOIN members m2 ON m2.conversation_id = "
                        "m1.conversation_id JOIN conversations c ON c.id = m1.conversation_id "
                        "WHERE m1.user_id=?1 AND m1.wrote=1 AND m2.user_id<>?1 AND c.dissolved=0 "
                        "EXCEPT SELECT blocked_id FROM blocks WHERE user_id=?1");
    q.bind(1, userId);
    return column(q);
}

// The mirror image of presenceAudienceOf: a user is listed here exactly when this user is in that
// user's audience. Friendship and block are read in the other direction, and wrote is tested on
// the other member (m2). A rule changed in one query has to change in the other, or the first view
// and later updates would disagree.
std::vector<std::string> ConversationService::presenceVisibleTo(const std::string &userId)
{
    auto q =
        _ctx.db.prepare("SELECT user_id FROM friends WHERE friend_id=?1 UNION "
                        "SELECT m2.user_id FROM members m1 JOIN members m2 ON m2.conversation_id = "
                        "m1.conversation_id JOIN conversations c ON c.id = m1.conversation_id "
                        "WHERE m1.user_id=?1 AND m2.user_id<>?1 AND m2.wrote=1 AND c.dissolved=0 "
                        "EXCEPT SELECT user_id FROM blocks WHERE blocked_id=?1");
    q.bind(1, userId);
    return column(q);
}

// Leaves out the sender and the members who have blocked them: with members a, b and c, where c
// has blocked a, typing by a goes to b alone.
std::vector<std::string> ConversationService::typingAudience(const std::string &conversationId,
                                                             const std::string &senderId)
{
    if (!validId(conversationId))
        throw ApiError(code::notMember, "not a member of this conversation");
    // Every typing frame asks: one cached statement answers the membership and the audience.
    auto q = _ctx.db.cached(
        "SELECT m.user_id FROM members m WHERE m.conversation_id=?1 AND m.user_id<>?2 AND "
        "EXISTS(SELECT 1 FROM members s JOIN conversations c ON c.id=s.conversation_id WHERE "
        "s.conversation_id=?1 AND s.user_id=?2 AND c.dissolved=0) AND NOT EXISTS(SELECT 1 FROM "
        "blocks b WHERE b.user_id=m.user_id AND b.blocked_id=?2)");
    q.bind(1, conversationId);
    q.bind(2, senderId);
    auto audience = column(q);
    // An empty result does not say which case it is, so the second query runs just then. A member
    // gets the empty list back, anyone else the notMember error.
    if (audience.empty())
        requireMember(conversationId, senderId); // nobody to tell, or no member at all
    return audience;
}

// Has a direction: it reads the blocker's own list, so swapping the arguments asks a different
// question.
bool ConversationService::hasBlocked(const std::string &blocker, const std::string &blocked)
{
    auto q = _ctx.db.cached("SELECT 1 FROM blocks WHERE user_id=? AND blocked_id=?");
    q.bind(1, blocker);
    q.bind(2, blocked);
    return q.executeStep();
}

bool ConversationService::blockedEitherWay(const std::string &a, const std::string &b)
{
    return hasBlocked(a, b) || hasBlocked(b, a);
}

// Checks neither membership nor the dissolved flag; the viewer id merely selects the masking and
// the read mark. Callers must have settled access before, as createDirect does by building the key
// from the user's own id. For a viewer who is not a member, read_seq stays 0.
Json ConversationService::conversationJson(const std::string &conversationId,
                                           const std::string &viewerId)
{
    // The test on last_seq belongs to the join condition. In the WHERE clause it would drop a
    // conversation without messages, which would then be reported as not found.
    auto q =
        _ctx.db.cached(std::string("SELECT ") + conversationRowColumns + ", " + lastMessageColumns +
                       " FROM conversations c LEFT JOIN messages l ON c.last_seq > 0 AND "
                       "l.conversation_id = c.id AND l.seq = c.last_seq WHERE c.id=?");
    q.bind(1, conversationId);
    if (!q.executeStep())
        throw ApiError(code::conversationNotFound, "conversation not found");
    Json out = conversationRow(q);
    out["last_message"] = lastMessagePreview(q, 7);
    // The row has been copied into out by now, so the cached statement is finished before the next
    // query starts.
    q.reset();

    auto members = _ctx.db.cached(std::string("SELECT ") + memberRowColumns +
                                  " FROM members m JOIN users u ON u.id = m.user_id LEFT JOIN "
                                  "friends f ON f.user_id=?2 AND f.friend_id=m.user_id "
                                  "WHERE m.conversation_id=?1 ORDER BY m.joined_at, m.user_id");
    members.bind(1, conversationId);
    members.bind(2, viewerId);
    auto &list = out["members"];
    while (members.executeStep()) {
        const auto userId = members.getColumn(0).getString();
        list.push_back(memberRow(members, 0, userId, viewerId));
        if (userId == viewerId)
            out["read_seq"] = members.getColumn(1).getInt64();
    }
    return out;
}

Json ConversationService::list(const std::string &userId)
{
    // Two queries whatever the number of conversations: the viewer's rows with their last
    // messages, then the members of all of them.
    auto rows = _ctx.db.cached(
        std::string("SELECT ") + conversationRowColumns + ", " + lastMessageColumns +
        ", mine.read_seq FROM members mine JOIN conversations c ON c.id = mine.conversation_id "
        "LEFT JOIN messages l ON c.last_seq > 0 AND l.conversation_id = c.id AND "
        "l.seq = c.last_seq WHERE mine.user_id=? AND c.dissolved=0 "
        "ORDER BY COALESCE(c.last_msg_at, c.created_at) DESC, c.id");
    rows.bind(1, userId);
    Json list = Json::array();
    // Maps a conversation id to its index in the list. The member rows come ordered by joining
    // time across all conversations, so the rows of one conversation are scattered. An index also
    // stays right while the array grows, which a pointer to an element would not.
    std::unordered_map<std::string, std::size_t> at;
    while (rows.executeStep()) {
        Json row = conversationRow(rows);
        // Position 14 follows the seven conversation columns and the seven message columns; a
        // column added to either list shifts it.
        row["read_seq"] = rows.getColumn(14).getInt64();
        row["last_message"] = lastMessagePreview(rows, 7);
        at.emplace(row["id"].get<std::string>(), list.size());
        list.push_back(std::move(row));
    }
    rows.reset();
    // Without conversations there are no members to fetch, and the second query is saved.
    if (list.empty())
        return Json{{"conversations", std::move(list)}};

    // Joins members twice: "mine" picks the viewer's conversations, "m" gives the people in each.
    // The filter matches that of the first query, so the rows find their conversation in the map.
    auto members =
        _ctx.db.cached(std::string("SELECT mine.conversation_id, ") + memberRowColumns +
                       " FROM members mine JOIN conversations c ON c.id = mine.conversation_id "
                       "JOIN members m ON m.conversation_id = mine.conversation_id "
                       "JOIN users u ON u.id = m.user_id "
                       "LEFT JOIN friends f ON f.user_id=?1 AND f.friend_id=m.user_id "
                       "WHERE mine.user_id=?1 AND c.dissolved=0 ORDER BY m.joined_at, m.user_id");
    members.bind(1, userId);
    while (members.executeStep()) {
        // A conversation joined between the two queries (another node) waits for the next list.
        const auto it = at.find(members.getColumn(0).getString());
        if (it == at.end())
            continue;
        list[it->second]["members"].push_back(
            memberRow(members, 1, members.getColumn(1).getString(), userId));
    }
    return Json{{"conversations", std::move(list)}};
}

// Returns the pair's conversation if it exists and creates it otherwise, so asking again gives the
// same id.
Json ConversationService::createDirect(const AuthUser &user, const std::string &peerId)
{
    if (peerId == user.userId)
        throw ApiError(code::self, "不能和自己聊天");
    requireUser(_ctx.db, peerId);
    // Ordering the two ids makes the key the same from either side: u1 calling u2 and u2 calling
    // u1 both look for "u1:u2".
    const auto key = std::min(user.userId, peerId) + ":" + std::max(user.userId, peerId);
    auto find = _ctx.db.prepare("SELECT id FROM conversations WHERE direct_key=?");
    find.bind(1, key);
    if (find.executeStep())
        return conversationJson(find.getColumn(0).getString(), user.userId);
    find.reset();

    const auto id = "c" + crypto::randomHex(12);
    const auto now = _ctx.clock.nowMs();
    // The conversation and its two member rows are committed together; a conversation with one
    // member or none could not be used by the pair, yet its key would be found on the next call.
    Transaction tx(_ctx.db);
    auto conv = _ctx.db.prepare(
        "INSERT INTO conversations(id, type, direct_key, created_at) VALUES(?, 'direct', ?, ?)");
    conv.bind(1, id);
    conv.bind(2, key);
    conv.bind(3, now);
    conv.exec();
    for (const auto &member : {user.userId, peerId}) {
        auto m = _ctx.db.prepare(
            "INSERT INTO members(conversation_id, user_id, joined_at) VALUES(?, ?, ?)");
        m.bind(1, id);
        m.bind(2, member);
        m.bind(3, now);
        m.exec();
    }
    tx.commit();
    return conversationJson(id, user.userId);
}

// Serves one page of messages in seq order. after_seq is exclusive: with after_seq 40 the page
// begins above 40 and holds at most 200 messages, and the client goes on from the last seq it
// received. Recalled messages keep their place and come with state 1 and empty content.
Json ConversationService::sync(const AuthUser &user, const HttpRequest &request)
{
    const auto it = request.query.find("conversation_id");
    const std::string conversationId = it == request.query.end() ? "" : it->second;
    requireMember(conversationId, user.userId);
    const auto after = queryInt(request, "after_seq", 0, 0, INT64_MAX);
    const auto limit = queryInt(request, "limit", 200, 1, 200);
    // Cached: a client catching up asks once per conversation.
    auto q = _ctx.db.cached(std::string(messageColumns) +
                            "WHERE conversation_id=? AND seq>? ORDER BY seq LIMIT ?");
    q.bind(1, conversationId);
    q.bind(2, after);
    q.bind(3, limit);
    Json messages = Json::array();
    while (q.executeStep())
        messages.push_back(messageJson(readMessage(q)));
    return Json{{"messages", messages}};
}

void ConversationService::report(const AuthUser &user, const Json &body)
{
    const auto conversationId = textField(body, "conversation_id", 64);
    const auto msgId = textField(body, "msg_id", 64);
    const auto reason = textField(body, "reason", 500, true);
    requireMember(conversationId, user.userId);
    // The lookup needs both ids to match, so membership in one conversation does not let a user
    // report a message of another.
    if (!messageById(conversationId, msgId))
        throw ApiError(code::messageNotFound, "message not found");
    auto q = _ctx.db.prepare("INSERT INTO reports(reporter_id, conversation_id, msg_id, reason, "
                             "created_at) VALUES(?, ?, ?, ?, ?)");
    q.bind(1, user.userId);
    q.bind(2, conversationId);
    q.bind(3, msgId);
    q.bind(4, reason);
    q.bind(5, _ctx.clock.nowMs());
    q.exec();
}

// Finds recalled messages too: recall depends on seeing their state to confirm a repeated request.
std::optional<StoredMessage> ConversationService::messageById(const std::string &conversationId,
                                                              const std::string &msgId)
{
    if (!validId(msgId))
        return std::nullopt;
    auto q = _ctx.db.prepare(std::string(messageColumns) + "WHERE id=? AND conversation_id=?");
    q.bind(1, msgId);
    q.bind(2, conversationId);
    if (!q.executeStep())
        return std::nullopt;
    return readMessage(q);
}

void ConversationService::linkMedia(const std::string &conversationId, const std::string &senderId,
                                    const Json &content)
{
    // Members may download a file once a message of their conversation names it; only media
    // the sender may see can be shared this way.
    const auto it = content.find("file_id");
    // Content without a usable file_id is an ordinary message. It is stored without a link, and so
    // is one whose file the sender may not see; send does not fail over it.
    if (it == content.end() || !it->is_string())
        return;
    const auto &mediaId = it->get_ref<const std::string &>();
    if (!validId(mediaId) || !mediaVisibleTo(_ctx.db, mediaId, senderId))
        return;
    // Two messages naming the same file share one row here. That is why unlinkMedia has to search
    // for another message before it deletes the row.
    auto q = _ctx.db.prepare("INSERT INTO message_media(conversation_id, media_id) VALUES(?, ?) "
                             "ON CONFLICT DO NOTHING");
    q.bind(1, conversationId);
    q.bind(2, mediaId);
    q.exec();
}

// Call it after the recalled row has been marked: a message still at state 0 with its old content
// would be found as its own second user, and the link would stay. The old content is passed in
// because the row no longer holds it.
void ConversationService::unlinkMedia(const std::string &conversationId,
                                      const std::string &recalledContent)
{
    // The members lose the file with the message, unless another live message here names it.
    const Json content = Json::parse(recalledContent, nullptr, false);
    const auto it = content.is_object() ? content.find("file_id") : content.end();
    if (!content.is_object() || it == content.end() || !it->is_string())
        return;
    const auto &mediaId = it->get_ref<const std::string &>();
    // The text match only narrows the rows (both engines have LIKE, not the same JSON
    // functions); the parsed content decides.
    auto live = _ctx.db.prepare("SELECT content FROM messages WHERE conversation_id=? AND "
                                "state=0 AND content LIKE ?");
    live.bind(1, conversationId);
    live.bind(2, "%" + mediaId + "%");
    while (live.executeStep()) {
        const Json other = Json::parse(live.getColumn(0).getString(), nullptr, false);
        const auto named = other.is_object() ? other.find("file_id") : other.end();
        // LIKE also finds a message that merely mentions the id in its text. Just an equal file_id
        // keeps the link.
        if (named != other.end() && named->is_string() && *named == mediaId)
            return;
    }
    auto q = _ctx.db.prepare("DELETE FROM message_media WHERE conversation_id=? AND media_id=?");
    q.bind(1, conversationId);
    q.bind(2, mediaId);
    q.exec();
}

// Gathers what send must know about a conversation and a sender. A target that is not a member has
// no member list, so check `member` before using the rest.
SendBatchLookups::Target ConversationService::sendTarget(const std::string &conversationId,
                                                         const std::string &senderId)
{
    SendBatchLookups::Target target;
    const auto type = typeOf(conversationId);
    target.member = type && isMember(conversationId, senderId);
    if (!target.member)
        return target;
    target.members = memberIds(conversationId);
    // A block stops messages in direct conversations alone; in other types the blocked sender's
    // message still goes to all members.
    if (*type == "direct")
        for (const auto &peer : target.members)
            if (peer != senderId && hasBlocked(peer, senderId))
                target.blocked = true;
    return target;
}

// Stores one message and returns it with its recipients, or throws before anything is written if a
// check fails. The order of the checks matters: a resend is answered before membership and blocks
// are looked at, so a client whose acknowledgement was lost gets it even if it has since left or
// been blocked.
SendOutcome ConversationService::send(const std::string &senderId, const NewMessage &in,
                                      SendBatchLookups *lookups)
{
    // This id recognises a resend, so an empty one is refused: unrelated messages would otherwise
    // look like repeats of each other.
    if (in.clientMsgId.empty() || !validText(in.clientMsgId, 64))
        badMessage("invalid client message id");
    SendOutcome outcome;
    {
        auto dup =
            _ctx.db.cached(std::string(messageColumns) + "WHERE sender_id=? AND client_msg_id=?");
        dup.bind(1, senderId);
        dup.bind(2, in.clientMsgId);
        if (dup.executeStep()) {
            // A resend: the first acknowledgement again, nothing stored or pushed.
            outcome.message = readMessage(dup);
            outcome.duplicate = true;
            return outcome;
        }
    }
    SendBatchLookups::Target fresh;
    // Points to the local answer or to the one kept in lookups, so the checks below read both
    // cases alike.
    const SendBatchLookups::Target *target = &fresh;
    // In a batch the membership, member list and block are looked up once per conversation and
    // sender, including the answer "not a member". Later changes are not seen through the same
    // object, so it should live no longer than its batch.
    if (lookups) {
        // A conversation id has no NUL: the key is unambiguous.
        auto key = in.conversationId + '\0' + senderId;
        auto it = lookups->_targets.find(key);
        if (it == lookups->_targets.end())
            it = lookups->_targets.emplace(std::move(key), sendTarget(in.conversationId, senderId))
                     .first;
        target = &it->second;
    } else {
        fresh = sendTarget(in.conversationId, senderId);
    }
    if (!target->member)
        throw ApiError(code::notMember, "not a member of this conversation");
    if (in.type < 1 || in.type > 6)
        badMessage("unknown message type");
    // Length and encoding are tested before parsing, so oversized text costs no parse.
    if (in.content.size() > maxContentBytes || !utf8Length(in.content))
        badMessage("content too large or not UTF-8");
    const auto parsed = parseBoundedObject(in.content, maxContentBytes, maxContentDepth);
    if (!parsed)
        badMessage("content must be a JSON object of at most 32 levels");
    const Json &content = *parsed;
    if (!in.replyTo.empty() && !validId(in.replyTo))
        badMessage("invalid reply id");
    if (in.mentions.size() > 100)
        badMessage("too many mentions");
    for (const auto &id : in.mentions)
        if (!validId(id))
            badMessage("invalid mention");

    if (target->blocked)
        throw ApiError(code::blocked, "the recipient has blocked you");
    // The list holds the sender too, as it is the full membership.
    outcome.recipients = target->members;

    StoredMessage &m = outcome.message;
    // One clock reading serves the message id, the row's server_ts and the conversation's
    // last_msg_at, so the three agree.
    m.serverTs = _ctx.clock.nowMs();
    // Same shape as before ("m" and 24 hex digits); time first, so inserts append to the index.
    m.id = "m" + crypto::timeOrderedHex(m.serverTs, 6);
    m.conversationId = in.conversationId;
    m.senderId = senderId;
    m.clientMsgId = in.clientMsgId;
    m.type = in.type;
    // Stores the parsed content written out again, not the client's text: { "a": 1 } becomes
    // {"a":1}. The acknowledgement carries this same form.
    m.content = content.dump();
    m.replyTo = in.replyTo;
    m.mentions = in.mentions;

    // A savepoint: the channel commits a batch of sends in one enclosing transaction.
    Savepoint part(_ctx.db);
    // Raises and reads the counter in one statement, so two senders at once cannot get the same
    // number: with last_seq 7, one gets 8 and the other 9. The message insert follows in the same
    // savepoint, which keeps last_seq pointing at a row that exists.
    auto bump = _ctx.db.cached("UPDATE conversations SET last_seq=last_seq+1, last_msg_at=? "
                               "WHERE id=? RETURNING last_seq");
    bump.bind(1, m.serverTs);
    bump.bind(2, m.conversationId);
    bump.executeStep();
    m.seq = bump.getColumn(0).getInt64();
    bump.reset();
    auto insert = _ctx.db.cached(
        "INSERT INTO messages(id, conversation_id, seq, sender_id, client_msg_id, type, content, "
        "reply_to, mentions, server_ts) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, m.id);
    insert.bind(2, m.conversationId);
    insert.bind(3, m.seq);
    insert.bind(4, m.senderId);
    insert.bind(5, m.clientMsgId);
    insert.bind(6, m.type);
    insert.bind(7, m.content);
    insert.bind(8, m.replyTo);
    // Kept as JSON text, "[]" for none, which readMessage parses back into the list.
    insert.bind(9, Json(m.mentions).dump());
    insert.bind(10, m.serverTs);
    insert.exec();
    // The sender has read what they wrote, and has now written here (presence).
    auto read = _ctx.db.cached(
        "UPDATE members SET read_seq=CASE WHEN read_seq>?1 THEN read_seq ELSE ?1 END, "
        "wrote=1 WHERE conversation_id=?2 AND user_id=?3");
    // The CASE keeps the mark from moving back: at 5, message 8 moves it to 8, while a mark
    // already higher stays. The wrote flag is what the two presence queries test.
    read.bind(1, m.seq);
    read.bind(2, m.conversationId);
    read.bind(3, senderId);
    read.exec();
    // Inside the savepoint, so members do not get a message whose file link is still to come.
    linkMedia(m.conversationId, senderId, content);
    part.release();
    return outcome;
}

// Moves the read mark forward, never back and never past the last message, and returns the mark as
// stored, which may differ from the one asked for. With last_seq 10 and a mark at 4, asking for 7
// gives 7, asking for 50 gives 10, and asking for 2 gives 4.
std::int64_t ConversationService::markRead(const std::string &userId,
                                           const std::string &conversationId, std::int64_t seq)
{
    requireMember(conversationId, userId);
    auto q = _ctx.db.prepare(
        "UPDATE members SET read_seq=(SELECT CASE WHEN read_seq>m THEN read_seq ELSE m END FROM "
        "(SELECT CASE WHEN ?1<last_seq THEN ?1 ELSE last_seq END AS m FROM conversations "
        "WHERE id=?2) AS capped) WHERE conversation_id=?2 AND user_id=?3 RETURNING read_seq");
    q.bind(1, seq);
    q.bind(2, conversationId);
    q.bind(3, userId);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

// Withdraws the sender's own message and returns the time of the confirmation. The row stays with
// its seq, so clients reading by number still come across it and learn of the recall.
std::int64_t ConversationService::recall(const std::string &userId,
                                         const std::string &conversationId,
                                         const std::string &msgId)
{
    requireMember(conversationId, userId);
    const auto message = messageById(conversationId, msgId);
    if (!message)
        throw ApiError(code::messageNotFound, "message not found");
    if (message->senderId != userId)
        throw ApiError(code::notAllowed, "only the sender may recall a message");
    const auto now = _ctx.clock.nowMs();
    // Tested before the time window, so a client repeating a recall after the limit still gets its
    // confirmation. The time returned is that of this call, not of the first recall.
    if (message->state == 1)
        return now; // already recalled: confirm again
    // A message exactly as old as the window can still be recalled; one millisecond more is too
    // late.
    if (now - message->serverTs > recallWindowMs)
        throw ApiError(code::recallTooLate, "messages older than 2 minutes cannot be recalled");
    // The content goes too: a recalled message must not stay readable through sync.
    Transaction tx(_ctx.db);
    // Must come before unlinkMedia, which counts messages at state 0 as still using the file.
    auto q = _ctx.db.prepare("UPDATE messages SET state=1, content='{}' WHERE id=?");
    q.bind(1, msgId);
    q.exec();
    // Uses the content read before the update, the last copy that names the file. Both changes
    // commit together, so a recalled message does not leave its file link behind.
    unlinkMedia(conversationId, message->content);
    tx.commit();
    return now;
}

} // namespace wexa::server
