// The messaging endpoints and their records, over real HTTP against the loopback fixture.
#include "http_fixture.h"
#include "rest_client.h"
#include "run_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable failure messages for request targets and bodies.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << '"';
}

using namespace wexa;
using wexa::testing::HttpFixture;
using wexa::testing::runTask;

namespace
{

// toStdString gives UTF-8, which Json needs: dump() throws on text in another encoding.
std::string s(const QString &text)
{
    return text.toStdString();
}

// Writes the time as text so that a missing one can be told from 0: no value gives "none". This is
// why the expected records put lastMsgAt and createdAt in quotes but leave serverTs a plain
// number.
std::string optMs(const std::optional<qint64> &ms)
{
    return ms ? std::to_string(*ms) : "none";
}

// Short forms of results: enough to show which keys were read.
std::string brief(const UserInfo &u)
{
    return s(u.id) + "#" + std::to_string(u.wexaNo);
}
// Uses displayName() rather than one field, so the result also shows the fallback: remark 老王 gives
// "u2:老王", while an entry with nothing but number 7 gives "u3:Wexa号 7".
std::string brief(const FriendDto &f)
{
    return s(f.userId) + ":" + s(f.displayName());
}
std::string brief(const FriendRequestDto &r)
{
    return s(r.id) + ":" + s(r.fromNickname);
}
std::string brief(const BlockItemDto &b)
{
    return s(b.userId) + ":" + s(b.displayName());
}
// The members appear only as a count. An empty name still leaves its colon, so a group g1 without
// name or members reads "g1:group::0".
std::string brief(const ConversationDto &c)
{
    return s(c.id) + ":" + s(c.type) + ":" + s(c.name) + ":" + std::to_string(c.members.size());
}
std::string brief(const MessageDto &m)
{
    return s(m.msgId) + "@" + std::to_string(m.seq);
}
// Role and status show their defaults here: number 2 with status 1 and no role gives "2:user:1",
// and number 1 with role admin and no status gives "1:admin:0".
std::string brief(const AdminUserDto &a)
{
    return std::to_string(a.wexaNo) + ":" + s(a.role) + ":" + std::to_string(a.status);
}
// The element type picks the overload for each item. Ordinary lookup in a template sees only what
// is declared before it, so an overload for a new record belongs above this point.
template <typename T> std::string brief(const QList<T> &list)
{
    std::string out = "[";
    // A length above 1 means that something already follows the bracket, so commas stand only
    // between items. This relies on no short form being empty, which holds because each contains
    // at least its separator. An empty list gives "[]".
    for (const T &item : list)
        out += (out.size() > 1 ? "," : "") + brief(item);
    return out + "]";
}

// Every field of a record, as JSON, so that expectations read like the wire.
Json view(const MessageDto &m)
{
    // The content is itself JSON kept as one string. It is not parsed here, so its quotes appear
    // escaped in the expected records and the order of its keys is checked too.
    return {{"conversationId", s(m.conversationId)},
            {"msgId", s(m.msgId)},
            {"senderId", s(m.senderId)},
            {"clientMsgId", s(m.clientMsgId)},
            {"seq", m.seq},
            {"serverTs", m.serverTs},
            {"type", m.type},
            {"content", s(m.content)},
            {"state", m.state},
            {"replyTo", s(m.replyTo)}};
}
// Holds the computed displayName next to the fields it is chosen from, so one comparison covers
// both the reading and the choice of name.
Json view(const MemberDto &m)
{
    return {{"userId", s(m.userId)},     {"wexaNo", m.wexaNo},
            {"account", s(m.account)},   {"readSeq", m.readSeq},
            {"nickname", s(m.nickname)}, {"displayName", s(m.displayName())}};
}
Json view(const ConversationDto &c)
{
    // Starts as an array because a default Json is null: a conversation without members must show
    // as [] and not as null.
    Json members = Json::array();
    for (const auto &m : c.members)
        members.push_back(view(m));
    // A missing last message becomes null, which keeps it apart from a message whose fields all
    // have their defaults.
    return {{"id", s(c.id)},
            {"type", s(c.type)},
            {"ownerId", s(c.ownerId)},
            {"name", s(c.name)},
            {"announcement", s(c.announcement)},
            {"lastMsgSeq", c.lastMsgSeq},
            {"lastMsgAt", optMs(c.lastMsgAt)},
            {"members", members},
            {"readSeq", c.readSeq},
            {"lastMessage", c.lastMessage ? view(*c.lastMessage) : Json()}};
}
// The expected records show the order of names: a remark wins over a nickname, an empty remark
// gives way to the nickname, and with no name at all the number is used, as in "Wexa号 100002".
Json view(const FriendDto &f)
{
    return {{"userId", s(f.userId)},
            {"wexaNo", f.wexaNo},
            {"account", s(f.account)},
            {"remark", s(f.remark)},
            {"nickname", s(f.nickname)},
            {"createdAt", optMs(f.createdAt)},
            {"displayName", s(f.displayName())}};
}
// The sender's id is not part of this view, although a request without a textual from_id fails to
// be read. The cases show that rule only through "FormatError".
Json view(const FriendRequestDto &r)
{
    return {{"id", s(r.id)},
            {"fromWexaNo", r.fromWexaNo},
            {"fromAccount", s(r.fromAccount)},
            {"message", s(r.message)},
            {"fromNickname", s(r.fromNickname)}};
}
// There is no time in this view: created_at may be text, null or a number in the input without
// changing the result.
Json view(const BlockItemDto &b)
{
    return {{"userId", s(b.userId)},
            {"wexaNo", b.wexaNo},
            {"account", s(b.account)},
            {"nickname", s(b.nickname)},
            {"displayName", s(b.displayName())}};
}
// isAdmin() is shown beside role and status because it follows the role alone in the cases: an
// admin with status 2 still gives true.
Json view(const AdminUserDto &a)
{
    return {{"wexaNo", a.wexaNo},
            {"account", s(a.account)},
            {"status", a.status},
            {"role", s(a.role)},
            {"isAdmin", a.isAdmin()}};
}

// Runs a call and returns its result text, or "FormatError" / the ApiException text.
std::string outcome(const std::function<std::string()> &call)
{
    // Only these two exception types become text that a table can expect. Any other one leaves
    // this function and fails the running test.
    try {
        return call();
    } catch (const FormatError &) {
        return "FormatError";
    } catch (const ApiException &e) {
        // The text carries both the code and the server's message, for example
        // "ApiException(20003): 不是成员", so a case can check both at once.
        return e.what();
    }
}

using Call = std::function<QCoro::Task<std::string>(RestClient &)>;

// One call together with the request it must send and the answer it is given. The rows below fill
// the fields by position, so a new field or another order means changing every row.
struct EndpointCase {
    // Becomes part of the test's name, so it must be unique in the table and consist of letters,
    // digits and underscores.
    const char *name;
    Call call;
    QByteArray verb;
    // The target exactly as sent, with query and percent-encoding; it is compared as bytes, so the
    // order of the query parameters counts.
    QByteArray target;
    QByteArray body; // exact bytes; empty: no body at all
    QByteArray data; // the "data" object of the answer
    // What outcome() must return: a short form, "done" for a call without a result, or
    // "FormatError".
    std::string result;
};

// Wraps the data in a successful envelope by joining text, so the argument must be valid JSON
// itself: "{}" gives {"code":0,"msg":"ok","data":{}}.
QByteArray answer(const QByteArray &data)
{
    return R"({"code":0,"msg":"ok","data":)" + data + "}";
}

// Each call is a coroutine of its own that takes the client as a parameter, never a capture.
#define CALL(...) [](RestClient &r) -> QCoro::Task<std::string> { __VA_ARGS__ }
// For calls whose result is not looked at: "done" is reached only if the awaited call did not
// throw. The client is a parameter because captures live in the lambda object, which a suspended
// coroutine can outlive. CALL is variadic because braces do not shield commas from the
// preprocessor, as in ids{"u2", "u3"}; the parentheses of a call do.
#define DONE(expr) CALL(co_await r.expr; co_return "done";)
// The type of the awaited result selects the brief() overload, so the same macro serves single
// records and lists.
#define BRIEF(expr) CALL(co_return brief(co_await r.expr);)

// Several rows differ in one detail to fix a rule. Only a JSON true makes a phone searchable;
// "true", 1 and an absent key all read as no. In a search a space is sent as + and a real plus as
// %2B, so "a b" becomes q=a+b. updateGroup leaves out a key that was not given but sends an empty
// text that was: std::nullopt and "" give {"announcement":""}, and neither gives {}. A POST
// without fields still carries {}, while GET and DELETE rows have no body.
const EndpointCase kEndpoints[] = {
    // Friends and friend requests.
    {"friends", BRIEF(friends("tok")), "GET", "/v1/friends", "",
     R"({"friends":[{"user_id":"u2","remark":"老王","account":"a2"},{"user_id":"u3","wexa_no":7}]})",
     "[u2:老王,u3:Wexa号 7]"},
    {"sendFriendRequest", DONE(sendFriendRequest("tok", 100002, "你好")), "POST",
     "/v1/friends/requests", R"({"to_wexa_no":100002,"message":"你好"})", "{}", "done"},
    {"friendRequests", BRIEF(friendRequests("tok")), "GET", "/v1/friends/requests", "",
     R"({"requests":[{"id":"r1","from_id":"u9","from_nickname":"九"}]})", "[r1:九]"},
    {"respondFriendRequestAccept", DONE(respondFriendRequest("tok", "r1", true)), "POST",
     "/v1/friends/requests/r1/accept", "{}", "{}", "done"},
    {"respondFriendRequestReject", DONE(respondFriendRequest("tok", "r1", false)), "POST",
     "/v1/friends/requests/r1/reject", "{}", "{}", "done"},
    {"setFriendRemark", DONE(setFriendRemark("tok", "u2", "同事")), "PUT", "/v1/friends/u2/remark",
     R"({"remark":"同事"})", "{}", "done"},
    {"removeFriend", DONE(removeFriend("tok", "u2")), "DELETE", "/v1/friends/u2", "", "{}", "done"},
    // Block list and privacy.
    {"blocks", BRIEF(blocks("tok")), "GET", "/v1/blocks", "",
     R"({"blocks":[{"user_id":"u4","nickname":"四","created_at":"2024-01-01"}]})", "[u4:四]"},
    {"blockUser", DONE(blockUser("tok", "u4")), "POST", "/v1/blocks", R"({"user_id":"u4"})", "{}",
     "done"},
    {"unblockUser", DONE(unblockUser("tok", "u4")), "DELETE", "/v1/blocks/u4", "", "{}", "done"},
    {"phoneSearchableTrue", CALL(co_return (co_await r.phoneSearchable("tok")) ? "yes" : "no";),
     "GET", "/v1/me/privacy", "", R"({"searchable_by_phone":true})", "yes"},
    {"phoneSearchableText", CALL(co_return (co_await r.phoneSearchable("tok")) ? "yes" : "no";),
     "GET", "/v1/me/privacy", "", R"({"searchable_by_phone":"true"})", "no"},
    {"phoneSearchableNumber", CALL(co_return (co_await r.phoneSearchable("tok")) ? "yes" : "no";),
     "GET", "/v1/me/privacy", "", R"({"searchable_by_phone":1})", "no"},
    {"phoneSearchableAbsent", CALL(co_return (co_await r.phoneSearchable("tok")) ? "yes" : "no";),
     "GET", "/v1/me/privacy", "", "{}", "no"},
    {"setPhoneSearchable", DONE(setPhoneSearchable("tok", false)), "PUT", "/v1/me/privacy",
     R"({"searchable_by_phone":false})", "{}", "done"},
    // Users and the signed-in user's profile.
    {"searchUserSpace", BRIEF(searchUser("tok", "a b")), "GET", "/v1/users/search?q=a+b", "",
     R"({"user":{"id":"u5","wexa_no":5,"account":"a5"}})", "u5#5"},
    {"searchUserReserved", BRIEF(searchUser("tok", "张+1&x=/?#%")), "GET",
     "/v1/users/search?q=%E5%BC%A0%2B1%26x%3D%2F%3F%23%25", "",
     R"({"user":{"id":"u5","wexa_no":5,"account":"a5"}})", "u5#5"},
    {"searchUserMissing", BRIEF(searchUser("tok", "x")), "GET", "/v1/users/search?q=x", "", "{}",
     "FormatError"},
    {"lookupByWexaNo", BRIEF(lookupByWexaNo("tok", 100003)), "GET", "/v1/users/by-wexa-no/100003",
     "", R"({"user":{"id":"u6","wexa_no":100003,"account":""}})", "u6#100003"},
    {"setAvatar", BRIEF(setAvatar("tok", "")), "PUT", "/v1/me/avatar", R"({"file_id":""})",
     R"({"user":{"id":"u1","wexa_no":1,"account":"a1"}})", "u1#1"},
    {"updateNickname", BRIEF(updateNickname("tok", "新名")), "PUT", "/v1/me/profile",
     R"({"nickname":"新名"})", R"({"user":{"id":"u1","wexa_no":1,"account":"a1"}})", "u1#1"},
    {"changePassword", DONE(changePassword("tok", "old-pw", "new-pw")), "POST", "/v1/me/password",
     R"({"old_password":"old-pw","new_password":"new-pw"})", "{}", "done"},
    // Conversations and groups.
    {"conversations", BRIEF(conversations("tok")), "GET", "/v1/conversations", "",
     R"({"conversations":[{"id":"c1","type":"direct","members":[{"user_id":"u1"},)"
     R"({"user_id":"u2"}]},{"id":"g1","type":"group","name":"群"}]})",
     "[c1:direct::2,g1:group:群:0]"},
    {"createDirect", BRIEF(createDirect("tok", "u2")), "POST", "/v1/conversations",
     R"({"type":"direct","peer_id":"u2"})", R"({"id":"c1","type":"direct"})", "c1:direct::0"},
    {"createGroup",
     CALL(const QStringList ids{"u2", "u3"};
          co_return brief(co_await r.createGroup("tok", "群", ids));),
     "POST", "/v1/conversations", R"({"type":"group","name":"群","member_ids":["u2","u3"]})",
     R"({"id":"g1","type":"group","name":"群"})", "g1:group:群:0"},
    {"createGroupEmpty", BRIEF(createGroup("tok", "", {})), "POST", "/v1/conversations",
     R"({"type":"group","name":"","member_ids":[]})", R"({"id":"g1","type":"group"})",
     "g1:group::0"},
    {"joinGroup", BRIEF(joinGroup("tok", "inv-1")), "POST", "/v1/groups/join",
     R"({"token":"inv-1"})", R"({"id":"g1","type":"group"})", "g1:group::0"},
    {"groupInvite", CALL(co_return s(co_await r.groupInvite("tok", "g1"));), "POST",
     "/v1/groups/g1/invite", "{}", R"({"token":"inv-2"})", "inv-2"},
    {"groupInviteNoToken", CALL(co_return "[" + s(co_await r.groupInvite("tok", "g1")) + "]";),
     "POST", "/v1/groups/g1/invite", "{}", R"({"token":null})", "[]"},
    {"updateGroupName", BRIEF(updateGroup("tok", "g1", "新群")), "PUT", "/v1/groups/g1",
     R"({"name":"新群"})", R"({"id":"g1","type":"group","name":"新群"})", "g1:group:新群:0"},
    {"updateGroupAnnouncement", BRIEF(updateGroup("tok", "g1", std::nullopt, "")), "PUT",
     "/v1/groups/g1", R"({"announcement":""})", R"({"id":"g1","type":"group"})", "g1:group::0"},
    {"updateGroupBoth", BRIEF(updateGroup("tok", "g1", "n", "a")), "PUT", "/v1/groups/g1",
     R"({"name":"n","announcement":"a"})", R"({"id":"g1","type":"group","name":"n"})",
     "g1:group:n:0"},
    {"updateGroupNeither", BRIEF(updateGroup("tok", "g1")), "PUT", "/v1/groups/g1", "{}",
     R"({"id":"g1","type":"group"})", "g1:group::0"},
    {"updateGroupMembers",
     CALL(const QStringList add{"u4"}; const QStringList none;
          co_return brief(co_await r.updateGroupMembers("tok", "g1", add, none));),
     "POST", "/v1/groups/g1/members", R"({"add":["u4"],"remove":[]})",
     R"({"id":"g1","type":"group","members":[{"user_id":"u4"}]})", "g1:group::1"},
    {"leaveGroup", DONE(leaveGroup("tok", "g1")), "POST", "/v1/groups/g1/leave", "{}", "{}",
     "done"},
    {"dissolveGroup", DONE(dissolveGroup("tok", "g1")), "POST", "/v1/groups/g1/dissolve", "{}",
     "{}", "done"},
    // Messages.
    {"sync", BRIEF(sync("tok", "c1", 41)), "GET",
     "/v1/sync?conversation_id=c1&after_seq=41&limit=200", "",
     R"({"messages":[{"conversation_id":"c1","msg_id":"m42","sender_id":"u2","seq":42},)"
     R"({"conversation_id":"c1","msg_id":"m43","sender_id":"u1","seq":43}]})",
     "[m42@42,m43@43]"},
    {"syncNoMessages", BRIEF(sync("tok", "c1", 0)), "GET",
     "/v1/sync?conversation_id=c1&after_seq=0&limit=200", "", R"({"messages":null})", "[]"},
    {"reportMessage", DONE(reportMessage("tok", "c1", "m42", "广告")), "POST", "/v1/reports",
     R"({"conversation_id":"c1","msg_id":"m42","reason":"广告"})", "{}", "done"},
    // Administration.
    {"adminUsers", BRIEF(adminUsers("tok")), "GET", "/v1/admin/users?limit=100", "",
     R"({"users":[{"wexa_no":1,"role":"admin"},{"wexa_no":2,"status":1}]})",
     "[1:admin:0,2:user:1]"},
    {"adminUser", BRIEF(adminUser("tok", 100002)), "GET", "/v1/admin/users/100002", "",
     R"({"user":{"wexa_no":100002,"account":"a"}})", "100002:user:0"},
    {"adminAction", BRIEF(adminAction("tok", 100002, "freeze")), "POST",
     "/v1/admin/users/100002/freeze", "{}", R"({"user":{"wexa_no":100002,"status":1}})",
     "100002:user:1"},
};

// GoogleTest builds a new fixture object for each row, so every row has its own server and client
// and no request of another row is counted.
class Endpoints : public ::testing::TestWithParam<EndpointCase>
{
protected:
    // Must stay above rest: members are built in the order they are declared, and rest asks this
    // one for its address. They are destroyed in reverse, so the client goes before its server.
    HttpFixture http;
    RestClient rest{http.baseUrl()};
};

// Queues one answer, runs the row's call to its end, then compares the result and the single
// request that the fixture recorded.
TEST_P(Endpoints, SendsTheRequestAndReadsTheResult)
{
    const EndpointCase &c = GetParam();
    // Queued before the call starts, because runTask returns only once the call has its result,
    // which depends on this answer.
    http.enqueueJson(200, answer(c.data));
    const std::string result = outcome([&] { return runTask(c.call(rest)); });
    EXPECT_EQ(result, c.result);

    // An assertion that ends the test, since front() on an empty list would be undefined. It also
    // shows that the call took exactly one request, with no repeat.
    ASSERT_EQ(http.requests().size(), 1);
    const auto &request = http.requests().front();
    EXPECT_EQ(request.method, c.verb);
    EXPECT_EQ(request.target, c.target);
    // Compared as exact text, so key order and spacing of the body matter, not just its meaning as
    // JSON.
    EXPECT_EQ(request.body.toStdString(), c.body.toStdString());
    if (c.body.isEmpty()) {
        // toInt gives 0 for empty text as well as for "0", so both leaving the header out and
        // sending a zero length pass.
        EXPECT_EQ(request.header("content-length").toInt(), 0) << "no body at all";
    }
    // Holds for the whole table, so each row has to pass "tok" as its token.
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
}

// The last argument names each test after its row instead of a number, as in
// Catalogue/Endpoints.SendsTheRequestAndReadsTheResult/friends, so a single row can be picked with
// a filter.
INSTANTIATE_TEST_SUITE_P(Catalogue, Endpoints, ::testing::ValuesIn(kEndpoints),
                         [](const auto &info) { return std::string(info.param.name); });

// The diagnostics and the module switches go out without a token.
TEST(CatalogueWithoutToken, SendsNoAuthorisation)
{
    // Needs no verb or body, as both calls are checked to be a GET. The result is the dumped JSON,
    // since these calls hand back the data itself and not a record.
    struct Case {
        Call call;
        QByteArray target;
        QByteArray data;
        std::string result;
    };
    const Case cases[] = {
        {CALL(co_return (co_await r.version()).dump();), "/v1/version", R"({"version":"1.2"})",
         R"({"version":"1.2"})"},
        {CALL(co_return (co_await r.ping()).dump();), "/v1/ping", R"({"pong":"pong"})",
         R"({"pong":"pong"})"},
    };
    for (const Case &c : cases) {
        // A new server and client for each case, so the count of one request below does not depend
        // on the cases before it.
        HttpFixture http;
        RestClient rest(http.baseUrl());
        http.enqueueJson(200, answer(c.data));
        EXPECT_EQ(outcome([&] { return runTask(c.call(rest)); }), c.result);
        ASSERT_EQ(http.requests().size(), 1);
        EXPECT_EQ(http.requests().front().method, "GET");
        EXPECT_EQ(http.requests().front().target, c.target);
        // An empty value stands for the missing header; QByteArray treats null and empty as equal
        // here.
        EXPECT_EQ(http.requests().front().header("authorization"), "");
    }
}

// Lists: no data, or a null or absent key, is an empty list — except the conversation list,
// whose absence is a format error (read as empty it would delete every stored conversation);
// anything but a list of objects fails the call.
TEST(CatalogueLists, EmptyAndMalformedLists)
{
    // The rows go from no data to bad entries. One bad entry fails the whole list: c1 is complete,
    // but c2 lacks its type, so c1 is not returned either. A last_message must be an object, and
    // "x" or 3 fails its conversation and with it the list.
    struct Case {
        // The whole response and not just its data, because some cases leave data out or carry an
        // error code.
        QByteArray envelope;
        std::string result;
    } cases[] = {
        {R"({"code":0})", "FormatError"},
        {R"({"code":0,"data":null})", "FormatError"},
        {R"({"code":0,"data":{}})", "FormatError"},
        {R"({"code":0,"data":{"conversations":null}})", "FormatError"},
        {R"({"code":0,"data":{"conversations":[]}})", "[]"},
        {R"({"code":0,"data":{"conversations":{}}})", "FormatError"},
        {R"({"code":0,"data":{"conversations":["c1"]}})", "FormatError"},
        {R"({"code":0,"data":{"conversations":[{"id":"c1","type":"direct"},{"id":"c2"}]}})",
         "FormatError"},
        {R"({"code":0,"data":{"conversations":[{"id":"c1","type":"group","last_message":"x"}]}})",
         "FormatError"},
        {R"({"code":0,"data":{"conversations":[{"id":"c1","type":"group","last_message":3}]}})",
         "FormatError"},
        {R"({"code":20003,"msg":"不是成员"})", "ApiException(20003): 不是成员"},
    };
    // Shared by all the cases on purpose: the requests add up, and the total is checked after the
    // loop.
    HttpFixture http;
    RestClient rest(http.baseUrl());
    for (const auto &c : cases) {
        // Adds the envelope to any failure message, as the cases have no names.
        SCOPED_TRACE(c.envelope.toStdString());
        http.enqueueJson(200, c.envelope);
        EXPECT_EQ(outcome([&] { return brief(runTask(rest.conversations("tok"))); }), c.result);
    }
    // Eleven cases must give eleven requests; a repeated call would raise the total. The check has
    // to come before the friends calls below, which add two more.
    EXPECT_EQ(http.requests().size(), qsizetype(std::size(cases)))
        << "a format error is not retried";
    // The same two shapes that fail for conversations, a missing data and a null list, read as an
    // empty list of friends.
    for (const QByteArray envelope : {R"({"code":0})", R"({"code":0,"data":{"friends":null}})"}) {
        http.enqueueJson(200, envelope);
        EXPECT_EQ(outcome([&] { return brief(runTask(rest.friends("tok"))); }), "[]");
    }
}

// Catalogue calls go through the core: a rejected token is refreshed once and the call repeated.
TEST(CatalogueLists, RejectedTokenIsRefreshedOnce)
{
    HttpFixture http;
    RestClient rest(http.baseUrl());
    // Stands in for the sign-in code: the client awaits it when a token is rejected and uses the
    // token it returns.
    rest.setTokenRefresher([]() -> QCoro::Task<std::optional<QString>> { co_return "fresh"; });
    // The rejection arrives with HTTP status 200, so it is the code 10001 in the envelope that has
    // to start the refresh.
    http.enqueueJson(200, R"({"code":10001,"msg":"token expired"})");
    // Answers the repeated call. The two answers are queued in the order in which the requests are
    // expected.
    http.enqueueJson(200, R"({"code":0,"data":{"friends":[{"user_id":"u2"}]}})");
    // The entry has no names and no number, so the name falls back to the number's default, 0.
    EXPECT_EQ(brief(runTask(rest.friends("old"))), "[u2:Wexa号 0]");
    // Exactly two: the rejected call and its repeat. The refresh itself adds none because the
    // refresher above makes no request. The assertion also guards the indexing below.
    ASSERT_EQ(http.requests().size(), 2);
    EXPECT_EQ(http.requests()[0].header("authorization"), "Bearer old");
    EXPECT_EQ(http.requests()[1].header("authorization"), "Bearer fresh");
    // The repeat goes to the same endpoint and differs in its token.
    EXPECT_EQ(http.requests()[1].target, "/v1/friends");
}

// A hostile id stays inside its own path segment (or query value); a server id is sent unchanged.
TEST(CataloguePaths, IdsCannotChangeTheEndpoint)
{
    // The same id is tried as a path segment and as a query value, which are encoded differently:
    // a space is %20 in the path but + in the query. A percent sign is itself encoded, so "a b%2F"
    // keeps its literal %2F as %252F instead of turning into a slash.
    struct Case {
        QString id;
        // The ids "", "." and ".." are refused because encoding cannot help: dots need no
        // escaping, and a segment of one or two dots is resolved away as a relative path, while an
        // empty one leaves no segment at all.
        QByteArray removeFriend; // target of removeFriend, or "" when refused
        // There is a target in every row, also for the refused ids, since dots or an empty text
        // have no special meaning in a query value.
        QByteArray sync;         // target of sync
    } cases[] = {
        {"6f1c2a9e-0b7d-4c1e-9a55-3e2d1f0a9b8c", "/v1/friends/6f1c2a9e-0b7d-4c1e-9a55-3e2d1f0a9b8c",
         "/v1/sync?conversation_id=6f1c2a9e-0b7d-4c1e-9a55-3e2d1f0a9b8c&after_seq=0&limit=200"},
        {"u_1.x~y", "/v1/friends/u_1.x~y",
         "/v1/sync?conversation_id=u_1.x~y&after_seq=0&limit=200"},
        {"../../admin/users/1/promote", "/v1/friends/..%2F..%2Fadmin%2Fusers%2F1%2Fpromote",
         "/v1/sync?conversation_id=..%2F..%2Fadmin%2Fusers%2F1%2Fpromote&after_seq=0&limit=200"},
        {"u2?x=1#frag", "/v1/friends/u2%3Fx%3D1%23frag",
         "/v1/sync?conversation_id=u2%3Fx%3D1%23frag&after_seq=0&limit=200"},
        {"c1&limit=1", "/v1/friends/c1%26limit%3D1",
         "/v1/sync?conversation_id=c1%26limit%3D1&after_seq=0&limit=200"},
        {"a b%2F\n", "/v1/friends/a%20b%252F%0A",
         "/v1/sync?conversation_id=a+b%252F%0A&after_seq=0&limit=200"},
        {"..", "", "/v1/sync?conversation_id=..&after_seq=0&limit=200"},
        {".", "", "/v1/sync?conversation_id=.&after_seq=0&limit=200"},
        {"", "", "/v1/sync?conversation_id=&after_seq=0&limit=200"},
    };
    HttpFixture http;
    RestClient rest(http.baseUrl());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // Forgets the requests of the previous id, so the counts and indexes below start from
        // zero. No answer is queued in this test, so both calls rely on the fixture's own reply
        // being one they accept.
        http.clear();
        // "sent" comes back only if the call did not throw; a refused id gives "FormatError"
        // instead.
        const std::string removed = outcome([&] {
            runTask(rest.removeFriend("tok", c.id));
            return std::string("sent");
        });
        // Runs outside outcome(), so an exception here ends the test: sync must accept each of
        // these ids.
        runTask(rest.sync("tok", c.id, 0));
        if (c.removeFriend.isEmpty()) {
            EXPECT_EQ(removed, "FormatError");
            ASSERT_EQ(http.requests().size(), 1) << "a refused id sends nothing";
            // With removeFriend refused, the sync request is the first and only one recorded.
            EXPECT_EQ(http.requests()[0].target, c.sync);
        } else {
            EXPECT_EQ(removed, "sent");
            // Both calls went out, in the order they were made: removeFriend at index 0 and sync
            // at index 1.
            ASSERT_EQ(http.requests().size(), 2);
            EXPECT_EQ(http.requests()[0].target, c.removeFriend);
            EXPECT_EQ(http.requests()[1].target, c.sync);
        }
    }
}

// ---- Records ----

struct RecordCase {
    // Serves as the test's name, with the same limits as in the endpoint table.
    const char *name;
    // Reads the input as one kind of record and returns its view; one of the small functions
    // below.
    std::function<Json(const Json &)> read;
    std::string input;    // read as an answer is, within the reader's bounds
    std::string expected; // the record's view as JSON, or "FormatError"
};

// A JSON value nested `levels` deep, and an object with `keys` keys.
std::string nested(int levels)
{
    // nested(2) gives [[0]]. As the content of a message the value sits inside one more object, so
    // nested(63) makes 64 levels, which is the limit, and nested(64) makes 65 and fails.
    return std::string(std::size_t(levels), '[') + "0" + std::string(std::size_t(levels), ']');
}
std::string wide(int keys)
{
    // wide(2) gives {"k0":0,"k1":0}. The keys are all different, so each counts: 1024 is the most
    // the reader takes, and 1025 fails.
    std::string out = "{";
    for (int i = 0; i < keys; ++i)
        out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return out + "}";
}

// A conversation needs a textual id and type. Its time is lenient: a date text or a number is
// read, while an unreadable text or another type such as true gives no time instead of failing.
Json conversation(const Json &j)
{
    return view(ConversationDto::fromJson(j));
}
// A message needs its conversation and its sender. Other absent keys get defaults: type 1, content
// "{}", and 0 or empty text for the rest. A null content also becomes "{}".
Json message(const Json &j)
{
    return view(MessageDto::fromJson(j));
}
// A preview takes its conversation id from the caller, here "c9", even when the JSON names
// another. Its client id and sequence number are ignored, and a missing sender is allowed, though
// one that is not text fails.
Json preview(const Json &j)
{
    return view(MessageDto::fromPreview(j, "c9"));
}
// The cases take the nickname first, then the account, then the number; an empty nickname counts
// as missing.
Json member(const Json &j)
{
    return view(MemberDto::fromJson(j));
}
// Named this way because friend is a C++ keyword.
Json friendOf(const Json &j)
{
    return view(FriendDto::fromJson(j));
}
Json request(const Json &j)
{
    return view(FriendRequestDto::fromJson(j));
}
// Gives the account when there is no nickname, and the number when there is neither.
Json block(const Json &j)
{
    return view(BlockItemDto::fromJson(j));
}
// The number is the one required field here; text such as "7" is refused rather than converted.
Json admin(const Json &j)
{
    return view(AdminUserDto::fromJson(j));
}

// Numbers lose their fraction towards zero: 12.7 reads as 12 and -3.9 as -3. Times become
// milliseconds since 1970 in UTC, so "2024-01-02T03:04:05.678Z" gives 1704164645678. A null
// optional key counts as absent, but a wrong type in a key that is read, such as a name of 5,
// fails the record. Keys that are not used may have any type, as avatar_file_id shows.
const RecordCase kRecords[] = {
    {"ConversationFull", conversation,
     R"({"id":"g1","type":"group","owner_id":"u1","name":"群","announcement":"公告",)"
     R"("last_msg_seq":12.7,"last_msg_at":"2024-01-02T03:04:05.678Z","read_seq":11,)"
     R"("members":[{"user_id":"u1","wexa_no":100001,"account":"a1","read_seq":12,)"
     R"("nickname":"一","avatar_file_id":null}],)"
     R"("last_message":{"msg_id":"m12","sender_id":"u1","client_msg_id":"x","seq":12,)"
     R"("server_ts":1704164645678,"type":2,"content":{"file_id":"f1","w":3},"state":1,)"
     R"("reply_to":"m11"}})",
     R"({"id":"g1","type":"group","ownerId":"u1","name":"群","announcement":"公告",)"
     R"("lastMsgSeq":12,"lastMsgAt":"1704164645678","members":[{"userId":"u1","wexaNo":100001,)"
     R"("account":"a1","readSeq":12,"nickname":"一","displayName":"一"}],"readSeq":11,)"
     R"("lastMessage":{"conversationId":"g1","msgId":"m12","senderId":"u1","clientMsgId":"",)"
     R"("seq":0,"serverTs":1704164645678,"type":2,"content":"{\"file_id\":\"f1\",\"w\":3}",)"
     R"("state":1,"replyTo":"m11"}})"},
    {"ConversationMinimal", conversation,
     R"({"id":"c1","type":"direct","name":null,"members":null,"last_message":null,)"
     R"("last_msg_at":"not a time"})",
     R"({"id":"c1","type":"direct","ownerId":"","name":"","announcement":"","lastMsgSeq":0,)"
     R"("lastMsgAt":"none","members":[],"readSeq":0,"lastMessage":null})"},
    {"ConversationTimeNumber", conversation,
     R"({"id":"c1","type":"direct","last_msg_at":1700000000123.9})",
     R"({"id":"c1","type":"direct","ownerId":"","name":"","announcement":"","lastMsgSeq":0,)"
     R"("lastMsgAt":"1700000000123","members":[],"readSeq":0,"lastMessage":null})"},
    {"ConversationTimeOtherType", conversation, R"({"id":"c1","type":"direct","last_msg_at":true})",
     R"({"id":"c1","type":"direct","ownerId":"","name":"","announcement":"","lastMsgSeq":0,)"
     R"("lastMsgAt":"none","members":[],"readSeq":0,"lastMessage":null})"},
    {"ConversationNoId", conversation, R"({"type":"direct"})", "FormatError"},
    {"ConversationNullType", conversation, R"({"id":"c1","type":null})", "FormatError"},
    {"ConversationNumericName", conversation, R"({"id":"c1","type":"group","name":5})",
     "FormatError"},
    {"ConversationTextSeq", conversation, R"({"id":"c1","type":"group","last_msg_seq":"5"})",
     "FormatError"},
    {"ConversationMemberNotObject", conversation, R"({"id":"c1","type":"group","members":["u1"]})",
     "FormatError"},
    {"ConversationMembersNotList", conversation, R"({"id":"c1","type":"group","members":{}})",
     "FormatError"},
    {"ConversationBadPreview", conversation,
     R"({"id":"c1","type":"group","last_message":{"type":"text"}})", "FormatError"},
    {"MessageDefaults", message, R"({"conversation_id":"c1","sender_id":"u2"})",
     R"({"conversationId":"c1","msgId":"","senderId":"u2","clientMsgId":"","seq":0,"serverTs":0,)"
     R"("type":1,"content":"{}","state":0,"replyTo":""})"},
    {"MessageFull", message,
     R"({"conversation_id":"c1","msg_id":"m1","sender_id":"u2","client_msg_id":"k1","seq":-3.9,)"
     R"("server_ts":1704164645678,"type":6,"content":{"z":"视频","a":[1,2]},"state":0,)"
     R"("reply_to":null})",
     R"({"conversationId":"c1","msgId":"m1","senderId":"u2","clientMsgId":"k1","seq":-3,)"
     R"("serverTs":1704164645678,"type":6,"content":"{\"z\":\"视频\",\"a\":[1,2]}","state":0,)"
     R"("replyTo":""})"},
    {"MessageNullContent", message, R"({"conversation_id":"c1","sender_id":"u2","content":null})",
     R"({"conversationId":"c1","msgId":"","senderId":"u2","clientMsgId":"","seq":0,"serverTs":0,)"
     R"("type":1,"content":"{}","state":0,"replyTo":""})"},
    // Content beyond the reader's bounds fails the record; at the bound it is kept as it is.
    {"MessageContentAtDepthLimit", message,
     R"({"conversation_id":"c1","sender_id":"u2","content":)" + nested(63) + "}",
     R"({"conversationId":"c1","msgId":"","senderId":"u2","clientMsgId":"","seq":0,"serverTs":0,)"
     R"("type":1,"content":")" +
         nested(63) + R"(","state":0,"replyTo":""})"},
    {"MessageContentTooDeep", message,
     R"({"conversation_id":"c1","sender_id":"u2","content":)" + nested(64) + "}", "FormatError"},
    {"MessageContentFarTooDeep", message,
     R"({"conversation_id":"c1","sender_id":"u2","content":{"a":)" + nested(100000) + "}}",
     "FormatError"},
    {"PreviewContentTooWide", conversation,
     R"({"id":"c1","type":"group","last_message":{"content":)" + wide(1025) + "}}", "FormatError"},
    {"MessageNoSender", message, R"({"conversation_id":"c1"})", "FormatError"},
    {"MessageNoConversation", message, R"({"sender_id":"u2"})", "FormatError"},
    {"MessageTextType", message, R"({"conversation_id":"c1","sender_id":"u2","type":"1"})",
     "FormatError"},
    {"PreviewIgnoresIdAndSeq", preview,
     R"({"conversation_id":"other","client_msg_id":"k1","seq":99,"type":5,)"
     R"("content":{"text":"x"}})",
     R"({"conversationId":"c9","msgId":"","senderId":"","clientMsgId":"","seq":0,"serverTs":0,)"
     R"("type":5,"content":"{\"text\":\"x\"}","state":0,"replyTo":""})"},
    {"PreviewSenderNotText", preview, R"({"sender_id":7})", "FormatError"},
    {"MemberByNickname", member, R"({"user_id":"u1","nickname":"昵称","account":"acc"})",
     R"({"userId":"u1","wexaNo":0,"account":"acc","readSeq":0,"nickname":"昵称",)"
     R"("displayName":"昵称"})"},
    {"MemberByAccount", member, R"({"user_id":"u1","nickname":"","account":"acc"})",
     R"({"userId":"u1","wexaNo":0,"account":"acc","readSeq":0,"nickname":"","displayName":"acc"})"},
    {"MemberByNumber", member, R"({"user_id":"u1","avatar_file_id":"f1"})",
     R"({"userId":"u1","wexaNo":0,"account":"","readSeq":0,"nickname":"",)"
     R"("displayName":"Wexa号 0"})"},
    {"MemberUnusedAvatarAnyType", member, R"({"user_id":"u1","avatar_file_id":3})",
     R"({"userId":"u1","wexaNo":0,"account":"","readSeq":0,"nickname":"",)"
     R"("displayName":"Wexa号 0"})"},
    {"MemberNoId", member, R"({"nickname":"x"})", "FormatError"},
    {"FriendByRemark", friendOf,
     R"({"user_id":"u2","wexa_no":100002,"account":"a","remark":"备注","nickname":"n",)"
     R"("created_at":"2024-01-02T03:04:05Z"})",
     R"({"userId":"u2","wexaNo":100002,"account":"a","remark":"备注","nickname":"n",)"
     R"("createdAt":"1704164645000","displayName":"备注"})"},
    {"FriendByNickname", friendOf, R"({"user_id":"u2","remark":"","nickname":"n","account":"a"})",
     R"({"userId":"u2","wexaNo":0,"account":"a","remark":"","nickname":"n","createdAt":"none",)"
     R"("displayName":"n"})"},
    {"FriendByNumber", friendOf, R"({"user_id":"u2","wexa_no":100002,"created_at":null})",
     R"({"userId":"u2","wexaNo":100002,"account":"","remark":"","nickname":"",)"
     R"("createdAt":"none","displayName":"Wexa号 100002"})"},
    {"FriendNullId", friendOf, R"({"user_id":null})", "FormatError"},
    {"RequestFull", request,
     R"({"id":"r1","from_id":"u3","from_wexa_no":100003,"from_account":"a3","message":"hi",)"
     R"("from_nickname":"三"})",
     R"({"id":"r1","fromWexaNo":100003,"fromAccount":"a3","message":"hi","fromNickname":"三"})"},
    {"RequestNoFromId", request, R"({"id":"r1"})", "FormatError"},
    {"RequestNumericFromId", request, R"({"id":"r1","from_id":3})", "FormatError"},
    {"BlockByAccount", block, R"({"user_id":"u4","account":"a4","created_at":"2024-01-01"})",
     R"({"userId":"u4","wexaNo":0,"account":"a4","nickname":"","displayName":"a4"})"},
    {"BlockByNumber", block, R"({"user_id":"u4","wexa_no":4,"created_at":null})",
     R"({"userId":"u4","wexaNo":4,"account":"","nickname":"","displayName":"Wexa号 4"})"},
    {"BlockUnusedTimeAnyType", block, R"({"user_id":"u4","created_at":1704164645000})",
     R"({"userId":"u4","wexaNo":0,"account":"","nickname":"","displayName":"Wexa号 0"})"},
    {"AdminDefaults", admin, R"({"wexa_no":7})",
     R"({"wexaNo":7,"account":"","status":0,"role":"user","isAdmin":false})"},
    {"AdminFrozenAdmin", admin, R"({"wexa_no":7.9,"account":"a","status":2,"role":"admin"})",
     R"({"wexaNo":7,"account":"a","status":2,"role":"admin","isAdmin":true})"},
    {"AdminNoNumber", admin, R"({"account":"a"})", "FormatError"},
    {"AdminTextNumber", admin, R"({"wexa_no":"7"})", "FormatError"},
};

// Holds no state; it only ties the row type to the test, because reading a record needs no server.
class Records : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(Records, ReadByTheSharedRules)
{
    const RecordCase &c = GetParam();
    std::string got;
    try {
        // Malformed text gives no value and stops the test, as the row itself would be wrong. Text
        // beyond the limits throws instead and is caught below.
        const auto input = json::readBounded(c.input);
        ASSERT_TRUE(input.has_value()) << "the input is JSON";
        got = c.read(*input).dump();
    } catch (const FormatError &) {
        // Reached from the reader as well as from the record: the rows that are too deep or too
        // wide expect "FormatError", so the reader's limit error has to remain catchable as one.
        got = "FormatError";
    }
    // Parsing and dumping the expected text removes differences in spacing and escapes.
    // "FormatError" is not JSON, so it is kept as it is. The rows list their keys in the order in
    // which view() writes them.
    const std::string expected =
        std::string(c.expected) == "FormatError" ? c.expected : Json::parse(c.expected).dump();
    EXPECT_EQ(got, expected);
}

// May share the prefix Catalogue with the endpoint table because the suite name differs; the row
// names must be unique only within this table.
INSTANTIATE_TEST_SUITE_P(Catalogue, Records, ::testing::ValuesIn(kRecords),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
