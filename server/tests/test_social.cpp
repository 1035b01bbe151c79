// Friends, requests, remarks, blocks, user search and groups over real HTTP and the channel.
#include "server_test_support.h"

#include "im/v1/message.pb.h"

#include <run_task.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

using namespace wexa::servertest;
using wexa::testing::ServerProcess;

namespace
{

// Runs a real server process and checks the social rules from outside, through the answer codes
// and JSON of HTTP calls and the messages pushed over the channel. The SocialTest cases share one
// process and whatever it has stored, so they register fresh accounts and look at data tied to
// those. A typical case sets up friendships or groups, acts as several accounts in turn, then
// reads the result back from the side that should have changed. Code 0 means success, and refusals
// are told apart by their numbers. The demo test starts a process of its own because it needs a
// different command line.
class SocialTest : public ::testing::Test
{
protected:
    // GoogleTest calls this once, before the first fixture object is built, so the server already
    // exists when the api member asks it for its address.
    static void SetUpTestSuite() { server = new ServerProcess(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so a server that did not start is
    // reported with its own output instead of as a string of failed calls.
    void SetUp() override { ASSERT_TRUE(server->isRunning()) << server->output().toStdString(); }

    // Gives back the answer code instead of asserting, so the same helper serves requests that
    // must succeed and requests that must be refused.
    int request(const Account &from, std::int64_t toWexaNo, const std::string &message = "hi")
    {
        return api
            .post("/v1/friends/requests", Json{{"to_wexa_no", toWexaNo}, {"message", message}},
                  from.access)
            .code();
    }
    // Lists the requests waiting for this account to answer. Requests it has sent itself do not
    // appear here, as the first test checks.
    Json requestsOf(const Account &who)
    {
        return api.get("/v1/friends/requests", who.access).data()["requests"];
    }
    Json friendsOf(const Account &who)
    {
        return api.get("/v1/friends", who.access).data()["friends"];
    }
    // The word becomes the last part of the path, so "accept" and "reject" share one helper. The
    // caller must be the account that received the request.
    int respond(const Account &who, const std::string &id, const char *word)
    {
        return api
            .post(QString::fromStdString("/v1/friends/requests/" + id + "/" + word), Json::object(),
                  who.access)
            .code();
    }
    static QString path(const std::string &text) { return QString::fromStdString(text); }

    // Static because the suite hooks are static and GoogleTest builds a new fixture object for
    // each test, while the process has to outlive them.
    static ServerProcess *server;
    Api api{server->baseUrl()};
};
ServerProcess *SocialTest::server = nullptr;

// Follows a friendship from request to removal. The steps build on each other: the table of
// refusals needs the accepted friendship, and the rejection needs a list of pending requests that
// holds nothing older.
TEST_F(SocialTest, FriendRequestsRemarksAndRemoval)
{
    const auto a = registerAccount(api);
    const auto b = registerAccount(api);
    const auto c = registerAccount(api);
    ASSERT_EQ(request(a, b.wexaNo, "我是 A"), 0);
    // The sender's own list stays empty, since a request is listed for the receiver alone.
    EXPECT_TRUE(requestsOf(a).empty());
    auto pending = requestsOf(b);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["from_id"], a.id);
    EXPECT_EQ(pending[0]["from_wexa_no"], a.wexaNo);
    EXPECT_EQ(pending[0]["message"], "我是 A");
    const auto id = pending[0]["id"].get<std::string>();

    // This has to come while the request is still pending. An answered request gives the same
    // 20008, so after the acceptance below the check could no longer show that a third account is
    // refused.
    EXPECT_EQ(respond(c, id, "accept"), 20008) << "someone else's request was answered";
    ASSERT_EQ(respond(b, id, "accept"), 0);
    EXPECT_EQ(respond(b, id, "accept"), 20008);
    // Stops the test if the list is empty, because the next lines index its first entry.
    ASSERT_EQ(friendsOf(a).size(), 1u);
    EXPECT_EQ(friendsOf(a)[0]["user_id"], b.id);
    EXPECT_EQ(friendsOf(b)[0]["user_id"], a.id);
    EXPECT_TRUE(friendsOf(b)[0]["created_at"].is_number());

    // The accounts are held by reference, which works because they are locals that outlive the
    // table. The last two rows expect 20007 in both directions, so they hold only after the
    // acceptance above.
    struct Case {
        const char *what;
        const Account &from;
        std::int64_t to;
        int expect;
    } cases[] = {
        {"to oneself", a, a.wexaNo, 20006},
        {"to nobody", a, 99999999, 10005},
        {"already friends", a, b.wexaNo, 20007},
        {"already friends, other way", b, a.wexaNo, 20007},
    };
    for (const auto &cs : cases)
        EXPECT_EQ(request(cs.from, cs.to), cs.expect) << cs.what;

    // A remark belongs to the one who writes it: afterwards a sees it on b, while b's entry for a
    // still has an empty remark.
    EXPECT_EQ(
        api.put(path("/v1/friends/" + b.id + "/remark"), Json{{"remark", "老 B"}}, a.access).code(),
        0);
    EXPECT_EQ(friendsOf(a)[0]["remark"], "老 B");
    EXPECT_EQ(friendsOf(b)[0]["remark"], "");
    // No friendship exists between a and c, so there is no entry to carry a remark and the answer
    // is 20011.
    EXPECT_EQ(
        api.put(path("/v1/friends/" + c.id + "/remark"), Json{{"remark", "x"}}, a.access).code(),
        20011);

    ASSERT_EQ(request(c, b.wexaNo), 0);
    // Entry 0 is c's request, because the one from a left the pending list when it was accepted.
    // The empty list after the rejection confirms both.
    ASSERT_EQ(respond(b, requestsOf(b)[0]["id"].get<std::string>(), "reject"), 0);
    EXPECT_TRUE(requestsOf(b).empty());
    EXPECT_TRUE(friendsOf(c).empty());

    // One side's removal ends the friendship for both, so both lists are read.
    EXPECT_EQ(api.call("DELETE", path("/v1/friends/" + b.id), std::nullopt, a.access).code(), 0);
    EXPECT_TRUE(friendsOf(a).empty());
    EXPECT_TRUE(friendsOf(b).empty());
}

// Looks b up as a stranger, by number and by phone, before and after b turns phone search off.
TEST_F(SocialTest, SearchFollowsThePhonePrivacySwitch)
{
    const auto a = registerAccount(api);
    const auto b = registerAccount(api);
    // Searches as a, who is no friend of b, so the masking seen below is the one for strangers.
    auto search = [&](const std::string &q) {
        return api.get(path("/v1/users/search?q=" + q), a.access);
    };
    auto found = search(std::to_string(b.wexaNo));
    ASSERT_EQ(found.code(), 0);
    EXPECT_EQ(found.data()["user"]["id"], b.id);
    // Other people's phone numbers are masked.
    // A stranger sees five digits of eleven.
    EXPECT_EQ(found.data()["user"]["account"], b.phone.substr(0, 3) + "******" + b.phone.substr(9));
    EXPECT_EQ(search(b.phone).data()["user"]["id"], b.id);

    // The switch covers the phone alone. Searching by phone now gives the same 10005 as a search
    // that finds nobody, so the answer does not reveal that the account exists, while the number
    // still finds b.
    ASSERT_EQ(api.put("/v1/me/privacy", Json{{"searchable_by_phone", false}}, b.access).code(), 0);
    EXPECT_EQ(search(b.phone).code(), 10005);
    EXPECT_EQ(search(std::to_string(b.wexaNo)).code(), 0);
    EXPECT_EQ(search("a+b").code(), 10005);
    EXPECT_EQ(search("").code(), 10005);
    EXPECT_EQ(api.get(path("/v1/users/by-wexa-no/" + std::to_string(b.wexaNo)), a.access)
                  .data()["user"]["id"],
              b.id);
    EXPECT_EQ(api.get("/v1/users/by-wexa-no/99999999", a.access).code(), 10005);
    // A path part that is not a number is answered like an unknown number, with 10005.
    EXPECT_EQ(api.get("/v1/users/by-wexa-no/abc", a.access).code(), 10005);
}

// Checks that a block is listed once, stops friend requests from the blocked side, and stops doing
// so once it is lifted.
TEST_F(SocialTest, BlockList)
{
    const auto a = registerAccount(api);
    const auto b = registerAccount(api);
    // Blocking oneself gives 20006, the same code as sending oneself a friend request.
    EXPECT_EQ(api.post("/v1/blocks", Json{{"user_id", a.id}}, a.access).code(), 20006);
    EXPECT_EQ(api.post("/v1/blocks", Json{{"user_id", "unone"}}, a.access).code(), 10005);
    ASSERT_EQ(api.post("/v1/blocks", Json{{"user_id", b.id}}, a.access).code(), 0);
    // Blocking twice succeeds both times but leaves one entry, as the size check below shows, so a
    // client may repeat the call.
    ASSERT_EQ(api.post("/v1/blocks", Json{{"user_id", b.id}}, a.access).code(), 0);
    const auto blocks = api.get("/v1/blocks", a.access).data()["blocks"];
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]["user_id"], b.id);
    EXPECT_EQ(blocks[0]["wexa_no"], b.wexaNo);
    // The blocked user cannot send a friend request either.
    EXPECT_EQ(request(b, a.wexaNo), 20017);
    EXPECT_EQ(api.call("DELETE", path("/v1/blocks/" + b.id), std::nullopt, a.access).code(), 0);
    EXPECT_TRUE(api.get("/v1/blocks", a.access).data()["blocks"].empty());
    // The same request that was refused with 20017 goes through now, so the refusal depended on
    // the block and left nothing behind that stands in the way.
    EXPECT_EQ(request(b, a.wexaNo), 0);
}

// Takes one group from creation to its end. Membership is carried from step to step: 3 at
// creation, 4 after d joins, 5 after e is added, 4 after c is removed and 3 after the owner
// leaves. Moving a step changes the counts expected later.
TEST_F(SocialTest, GroupLifecycle)
{
    const auto owner = registerAccount(api);
    const auto b = registerAccount(api);
    const auto c = registerAccount(api);
    const auto d = registerAccount(api);
    const auto e = registerAccount(api);
    // The creator is named among the members on purpose. The group must still count three people,
    // not four.
    auto created = api.post(
        "/v1/conversations",
        Json{{"type", "group"}, {"name", "周末爬山"}, {"member_ids", {b.id, c.id, owner.id}}},
        owner.access);
    ASSERT_EQ(created.code(), 0) << created.raw.toStdString();
    const auto group = created.data()["id"].get<std::string>();
    EXPECT_EQ(created.data()["type"], "group");
    EXPECT_EQ(created.data()["owner_id"], owner.id);
    EXPECT_EQ(created.data()["name"], "周末爬山");
    EXPECT_EQ(created.data()["members"].size(), 3u);
    // One unknown id refuses the whole creation with 10005.
    EXPECT_EQ(api.post("/v1/conversations", Json{{"type", "group"}, {"member_ids", {"unobody"}}},
                       owner.access)
                  .code(),
              10005);

    // Invitations.
    const auto token = api.post(path("/v1/groups/" + group + "/invite"), Json::object(), b.access)
                           .data()["token"]
                           .get<std::string>();
    // The token was made by b, a plain member, so inviting is not reserved for the owner. The next
    // check shows that it does need membership.
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(api.post(path("/v1/groups/" + group + "/invite"), Json::object(), d.access).code(),
              20001);
    EXPECT_EQ(api.post("/v1/groups/join", Json{{"token", "nope"}}, d.access).code(), 20012);
    const auto joined = api.post("/v1/groups/join", Json{{"token", token}}, d.access);
    ASSERT_EQ(joined.code(), 0);
    EXPECT_EQ(joined.data()["id"], group);

    // A group message reaches every member.
    Channel ownerChannel(server->wsUrl());
    ASSERT_TRUE(ownerChannel.authenticate(owner.access));
    Channel dChannel(server->wsUrl());
    // The channel of d is signed in before the message is sent, so that the message arrives as a
    // live push.
    ASSERT_TRUE(dChannel.authenticate(d.access));
    ownerChannel.sendMessage(group, "g-1", "出发");
    const auto push = dChannel.waitForType("msg.push");
    ASSERT_TRUE(push);
    EXPECT_EQ(payloadOf<im::v1::MsgPush>(*push).msg().conversationid(), group);

    // Name, announcement and membership are the owner's.
    const auto groupPath = path("/v1/groups/" + group);
    // A member who is not the owner gets 20004, whereas someone outside the group gets 20001.
    EXPECT_EQ(api.put(groupPath, Json{{"announcement", "8 点集合"}}, b.access).code(), 20004);
    const auto updated =
        api.put(groupPath, Json{{"name", "爬山"}, {"announcement", "8 点集合"}}, owner.access);
    EXPECT_EQ(updated.data()["name"], "爬山");
    EXPECT_EQ(updated.data()["announcement"], "8 点集合");
    // With no field to change, a plain member is let through. The conversation list test relies on
    // this empty update to read a group's current answer.
    EXPECT_EQ(api.put(groupPath, Json::object(), b.access).code(), 0);
    const auto membersPath = path("/v1/groups/" + group + "/members");
    EXPECT_EQ(
        api.post(membersPath, Json{{"add", {e.id}}, {"remove", Json::array()}}, b.access).code(),
        20004);
    // The four members present after d joined become five with e.
    EXPECT_EQ(api.post(membersPath, Json{{"add", {e.id}}, {"remove", Json::array()}}, owner.access)
                  .data()["members"]
                  .size(),
              5u);
    EXPECT_EQ(
        api.post(membersPath, Json{{"add", Json::array()}, {"remove", {c.id}}}, b.access).code(),
        20004);
    EXPECT_EQ(api.post(membersPath, Json{{"add", Json::array()}, {"remove", {c.id}}}, owner.access)
                  .data()["members"]
                  .size(),
              4u);
    // After the removal c is treated as an outsider and cannot read even the messages from the
    // time of membership.
    EXPECT_EQ(
        api.get(path("/v1/sync?conversation_id=" + group + "&after_seq=0&limit=200"), c.access)
            .code(),
        20001);

    // The owner leaves: the longest-standing member takes over.
    ASSERT_EQ(api.post(path("/v1/groups/" + group + "/leave"), Json::object(), owner.access).code(),
              0);
    // With c removed, b is the one founding member left, while d and e came later, so b must be
    // the new owner.
    auto list = api.get("/v1/conversations", b.access).data()["conversations"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["owner_id"], b.id);
    EXPECT_TRUE(api.get("/v1/conversations", owner.access).data()["conversations"].empty());

    EXPECT_EQ(api.post(path("/v1/groups/" + group + "/dissolve"), Json::object(), d.access).code(),
              20004);
    ASSERT_EQ(api.post(path("/v1/groups/" + group + "/dissolve"), Json::object(), b.access).code(),
              0);
    EXPECT_TRUE(api.get("/v1/conversations", d.access).data()["conversations"].empty());
    // Dissolving also ends the invitation: the token that let d in is now as unknown as a made-up
    // one.
    EXPECT_EQ(api.post("/v1/groups/join", Json{{"token", token}}, e.access).code(), 20012);
    // The channel of d was signed in long before the group ended, so membership has to be checked
    // for each message. The returned id ties the awaited error to this very message.
    const auto refused = dChannel.sendMessage(group, "g-2", "还在吗");
    const auto error = dChannel.waitForType("error", refused);
    ASSERT_TRUE(error);
}

// Puts the viewer, a friend and a stranger into one group, so that a single answer shows the three
// degrees of masking side by side.
TEST_F(SocialTest, FriendsSeeMoreOfAPhoneNumberThanStrangers)
{
    const auto a = registerAccount(api);
    const auto b = registerAccount(api);
    const auto c = registerAccount(api);
    ASSERT_EQ(request(a, b.wexaNo), 0);
    ASSERT_EQ(respond(b, requestsOf(b)[0]["id"].get<std::string>(), "accept"), 0);
    const auto group = api.post("/v1/conversations",
                                Json{{"type", "group"}, {"member_ids", {b.id, c.id}}}, a.access);
    ASSERT_EQ(group.code(), 0);
    std::map<std::string, std::string> shown;
    // Keyed by user id, so the checks do not depend on the order in which members are listed.
    for (const auto &m : group.data()["members"])
        shown[m["user_id"].get<std::string>()] = m["account"].get<std::string>();
    EXPECT_EQ(shown[a.id], a.phone);
    // A friend sees the first three and last four of eleven digits: "abcdefghijk" becomes
    // "abc****hijk". A stranger gets "abc******jk". The viewer's own number comes back whole.
    EXPECT_EQ(shown[b.id], b.phone.substr(0, 3) + "****" + b.phone.substr(7)) << "a friend";
    EXPECT_EQ(shown[c.id], c.phone.substr(0, 3) + "******" + c.phone.substr(9)) << "a stranger";
    EXPECT_EQ(friendsOf(a)[0]["account"], b.phone.substr(0, 3) + "****" + b.phone.substr(7));
}

// Puts the same texts through the nickname and the group name, so both fields must refuse control
// and direction characters with 40001.
TEST_F(SocialTest, NamesRefuseInvisibleControls)
{
    const auto a = registerAccount(api);
    const auto group =
        api.post("/v1/conversations", Json{{"type", "group"}, {"name", "ok"}}, a.access);
    ASSERT_EQ(group.code(), 0);
    const auto groupPath = path("/v1/groups/" + group.data()["id"].get<std::string>());
    // The accepted rows mix Chinese, Latin and accented letters, which shows that the refusal is
    // about control characters and not about everything beyond ASCII.
    struct Case {
        const char *what;
        std::string text;
        int expect;
    } cases[] = {
        {"plain", "小王 Wang", 0},
        {"right-to-left override U+202E", "abc\u202Egnp.exe", 40001},
        {"left-to-right embedding U+202A", "\u202Aname", 40001},
        {"first strong isolate U+2068", "na\u2068me", 40001},
        {"C1 control U+0085", "line\u0085break", 40001},
        {"C1 control U+009B", "\u009B31m", 40001},
        {"C0 control", "tab\there", 40001},
        {"accented letters", "Zoë Ångström", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(api.put("/v1/me/profile", Json{{"nickname", c.text}}, a.access).code(), c.expect)
            << c.what;
        EXPECT_EQ(api.put(groupPath, Json{{"name", c.text}}, a.access).code(), c.expect) << c.what;
    }
}

// An invitation lives as long as its maker is a member. It is tried after a removal and after a
// voluntary leave, with the owner's token as the counterexample.
TEST_F(SocialTest, InvitationsEndWithTheirMakersMembership)
{
    const auto owner = registerAccount(api);
    const auto member = registerAccount(api);
    const auto leaver = registerAccount(api);
    const auto outsider = registerAccount(api);
    const auto group =
        api.post("/v1/conversations",
                 Json{{"type", "group"}, {"member_ids", {member.id, leaver.id}}}, owner.access);
    ASSERT_EQ(group.code(), 0);
    const auto id = group.data()["id"].get<std::string>();
    auto invite = [&](const Account &who) {
        return api.post(path("/v1/groups/" + id + "/invite"), Json::object(), who.access)
            .data()["token"]
            .get<std::string>();
    };
    auto join = [&](const Account &who, const std::string &token) {
        return api.post("/v1/groups/join", Json{{"token", token}}, who.access).code();
    };
    // The tokens are made while their makers still belong to the group, because an outsider cannot
    // create one.
    const auto removedToken = invite(member);
    const auto leftToken = invite(leaver);
    const auto ownerToken = invite(owner);
    ASSERT_EQ(api.post(path("/v1/groups/" + id + "/members"),
                       Json{{"add", Json::array()}, {"remove", {member.id}}}, owner.access)
                  .code(),
              0);
    ASSERT_EQ(api.post(path("/v1/groups/" + id + "/leave"), Json::object(), leaver.access).code(),
              0);
    EXPECT_EQ(join(member, removedToken), 20012) << "the removed member rejoined";
    // The token is dead for an uninvolved account as well, so it is the invitation that ended, not
    // just the removed member's right to use it.
    EXPECT_EQ(join(outsider, removedToken), 20012);
    EXPECT_EQ(join(outsider, leftToken), 20012);
    // Removal is not a ban: the same person returns with a token whose maker is still in the
    // group.
    EXPECT_EQ(join(member, ownerToken), 0) << "an invitation of a member still works";
}

// The list holds the viewer's live conversations and nothing else, latest activity first, each
// exactly as its own answer gives it: the members as the viewer may see them, the viewer's read
// mark (what is unread) and the last message.
TEST_F(SocialTest, ConversationListGivesEachOfTheViewersConversationsAsItsOwnAnswer)
{
    // Only b becomes a friend of a, so the member entries compared below contain both forms of
    // masked numbers.
    const auto a = registerAccount(api);
    const auto b = registerAccount(api);
    const auto c = registerAccount(api);
    const auto d = registerAccount(api);
    ASSERT_EQ(request(a, b.wexaNo), 0);
    ASSERT_EQ(respond(b, requestsOf(b)[0]["id"].get<std::string>(), "accept"), 0);
    Channel as(server->wsUrl());
    Channel bs(server->wsUrl());
    ASSERT_TRUE(as.authenticate(a.access));
    ASSERT_TRUE(bs.authenticate(b.access));
    // Uses EXPECT because a fatal assertion returns nothing and cannot stand in a function with a
    // result. A failed creation gives an empty id instead.
    auto group = [&](const Account &owner, const std::vector<std::string> &others) {
        const auto answer =
            api.post("/v1/conversations",
                     Json{{"type", "group"}, {"name", "g"}, {"member_ids", others}}, owner.access);
        EXPECT_EQ(answer.code(), 0) << answer.raw.toStdString();
        return answer.code() == 0 ? answer.data()["id"].get<std::string>() : std::string();
    };
    int said = 0;
    // Waits for the acknowledgement before returning, so messages sent over two different channels
    // reach the server in the order written here. The shared counter makes each key and text
    // unique, as in "list-3" and "text 3".
    auto say = [&](Channel &from, const std::string &conversation) {
        ++said;
        const auto id = from.sendMessage(conversation, "list-" + std::to_string(said),
                                         "text " + std::to_string(said));
        const auto ack = from.waitForType("msg.ack", id);
        EXPECT_TRUE(ack) << "not acknowledged in " << conversation;
        return ack ? payloadOf<im::v1::MsgAck>(*ack).msgid() : std::string();
    };

    // The viewer's: two direct conversations (a friend, a stranger) and groups of every
    // combination of the others, one of them still silent.
    const auto withFriend = directConversation(api, a, b);
    const auto withStranger = directConversation(api, a, c);
    std::map<std::string, std::set<std::string>> members{{withFriend, {a.id, b.id}},
                                                         {withStranger, {a.id, c.id}}};
    std::vector<std::string> groups;
    // Each bit stands for one of b, c and d. Mask 5 is binary 101 and gives b and d, mask 0 leaves
    // a alone, and b is present exactly when the mask is odd.
    for (int mask = 0; mask < 8; ++mask) {
        std::vector<std::string> others;
        for (int i = 0; i < 3; ++i)
            if (mask & (1 << i))
                others.push_back(std::vector<std::string>{b.id, c.id, d.id}[i]);
        groups.push_back(group(a, others));
        members[groups.back()] = {others.begin(), others.end()};
        // The creator is not among the others but is listed as a member, so a is added to the
        // expected set.
        members[groups.back()].insert(a.id);
    }
    // Joined late: what was said before counts as read.
    const auto late = group(b, {c.id});
    // Both messages must come before a is added below, because the expected read mark of 2 for
    // this group rests on them.
    say(bs, late);
    say(bs, late);
    ASSERT_EQ(api.post(path("/v1/groups/" + late + "/members"),
                       Json{{"add", {a.id}}, {"remove", Json::array()}}, b.access)
                  .code(),
              0);
    members[late] = {a.id, b.id, c.id};
    // Not the viewer's: others' conversations, a group left, a group dissolved.
    directConversation(api, b, c);
    // Their ids are not recorded in members, so the comparison of the two sets fails if one shows
    // up in the viewer's list.
    group(b, {c.id, d.id});
    const auto left = group(a, {b.id});
    const auto dissolved = group(a, {c.id});
    ASSERT_EQ(api.post(path("/v1/groups/" + left + "/leave"), Json::object(), a.access).code(), 0);
    ASSERT_EQ(
        api.post(path("/v1/groups/" + dissolved + "/dissolve"), Json::object(), a.access).code(),
        0);

    // Activity in an order of its own; the first group stays silent.
    for (int i = 7; i >= 1; --i)
        say(i % 2 ? bs : as, groups[i]); // b is in the odd ones
    say(bs, withFriend);
    say(bs, withFriend);
    say(bs, late);
    im::v1::MsgRead read;
    read.set_conversationid(withFriend);
    read.set_seq(1);
    // The mark is sent by a, and b waits to be told of it, which shows that the server has handled
    // it before the list is fetched. Reading up to 1 of 2 leaves one message unread.
    as.send("msg.read", read.SerializeAsString());
    ASSERT_TRUE(bs.waitForType("msg.read"));
    say(as, withStranger);
    im::v1::MsgRecall recall;
    recall.set_conversationid(withStranger);
    // The acknowledgement supplies the id the server gave the message, and the recall needs that
    // id.
    recall.set_msgid(say(as, withStranger));
    ASSERT_TRUE(as.waitForType("msg.recall", as.send("msg.recall", recall.SerializeAsString())));

    const auto list = api.get("/v1/conversations", a.access).data()["conversations"];
    std::map<std::string, Json> byId;
    std::vector<std::pair<std::int64_t, std::string>> active;
    for (const auto &entry : list) {
        const auto id = entry["id"].get<std::string>();
        // emplace reports false when the id is already there, which is how a conversation listed
        // twice is noticed.
        EXPECT_TRUE(byId.emplace(id, entry).second) << id << " listed twice";
        // A conversation without messages has no time of last activity and is left out of the
        // order check.
        if (!entry["last_msg_at"].is_null())
            active.emplace_back(entry["last_msg_at"].get<std::int64_t>(), id);
    }
    std::set<std::string> listed, expected;
    for (const auto &[id, entry] : byId)
        listed.insert(id);
    for (const auto &[id, who] : members)
        expected.insert(id);
    EXPECT_EQ(listed, expected);
    // Later times come first, and equal times are ordered by rising id, so (200, z), (100, a),
    // (100, b) counts as sorted.
    EXPECT_TRUE(std::is_sorted(active.begin(), active.end(), [](const auto &x, const auto &y) {
        return x.first > y.first || (x.first == y.first && x.second < y.second);
    })) << "not latest activity first";

    for (const auto &[id, entry] : byId) {
        std::set<std::string> shown;
        for (const auto &m : entry["members"])
            shown.insert(m["user_id"].get<std::string>());
        EXPECT_EQ(shown, members[id]) << id;
        // Neither call changes anything here. Asking for a direct conversation that exists returns
        // it, and an empty update returns the group, so both serve as the conversation's own
        // answer.
        const auto own =
            id == withFriend || id == withStranger
                ? api.post("/v1/conversations",
                           Json{{"type", "direct"}, {"peer_id", id == withFriend ? b.id : c.id}},
                           a.access)
                : api.put(path("/v1/groups/" + id), Json::object(), a.access);
        ASSERT_EQ(own.code(), 0) << own.raw.toStdString();
        // Compares the whole JSON object, so a field that differs, or appears in one of the two
        // answers alone, fails the test.
        EXPECT_EQ(entry, own.data()) << id;
    }
    // A lastState of -1 means that no last message is expected. The unread count is lastSeq minus
    // readSeq: 2 - 1 = 1 with the friend, 2 - 2 = 0 with the stranger and 3 - 2 = 1 in the group
    // joined late.
    struct Expect {
        std::string id;
        int lastSeq;
        int readSeq;
        int lastState;
    } expectations[] = {
        {withFriend, 2, 1, 0},   // one unread
        {withStranger, 2, 2, 1}, // the viewer's own, the last one recalled
        {late, 3, 2, 0},         // joined after two, one since
        {groups[0], 0, 0, -1},   // silent
    };
    for (const auto &e : expectations) {
        const auto &entry = byId[e.id];
        EXPECT_EQ(entry["last_msg_seq"], e.lastSeq) << e.id;
        EXPECT_EQ(entry["read_seq"], e.readSeq) << e.id;
        if (e.lastState < 0) {
            EXPECT_TRUE(entry["last_message"].is_null()) << e.id;
        } else {
            EXPECT_EQ(entry["last_message"]["state"], e.lastState) << e.id;
        }
    }
    // A recalled message keeps its place as the last one, but its content is reduced to an empty
    // object.
    EXPECT_EQ(byId[withStranger]["last_message"]["content"], Json::object());
    EXPECT_EQ(byId[withFriend]["last_message"]["sender_id"], b.id);
}

// The demo people and their chats are seeded on either store, and the demo account sees them.
TEST(DemoSeed, ChatsAreSeededAndShownToTheDemoAccount)
{
    ServerProcess demo({"--demo"});
    ASSERT_TRUE(demo.isRunning()) << demo.output().toStdString();
    // The match results point into the printed text, so that string is declared outside the lambda
    // and must stay unchanged until the password has been used for the login.
    std::smatch password;
    std::string printed;
    // The output is read again on each try, because the server may print the password some time
    // after it starts. The group captures up to the next white space.
    ASSERT_TRUE(wexa::testing::waitUntil([&] {
        printed = demo.output().toStdString();
        return std::regex_search(printed, password, std::regex("密码 (\\S+)"));
    })) << printed;
    Api api(demo.baseUrl());
    const auto me = login(api, "19900000001", password[1].str(), "device-1");
    const auto list = api.get("/v1/conversations", me.access).data()["conversations"];
    // A lower bound, so further seeded chats do not break the test.
    EXPECT_GE(list.size(), 3u) << list.dump();
}

} // namespace
