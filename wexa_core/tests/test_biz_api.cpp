// The business endpoints and their records, over real HTTP against the loopback fixture.
#include "biz/biz_api.h"
#include "http_fixture.h"
#include "rest_client.h"
#include "run_task.h"

#include <gtest/gtest.h>

#include <QDate>

#include <functional>

using namespace wexa;
using wexa::testing::HttpFixture;
using wexa::testing::runTask;

namespace
{

// Gives UTF-8, the form in which the tables below hold their Chinese text, so results compare byte
// by byte.
std::string s(const QString &text)
{
    return text.toStdString();
}

// Reduces a list to its length: two products become "n=2", and an answer without the list is
// expected to give "n=0".
std::string count(const auto &list)
{
    return "n=" + std::to_string(list.size());
}

// Runs a call and returns its result text, or "FormatError" / the ApiException text.
std::string outcome(const std::function<std::string()> &call)
{
    // Turns both kinds of failure into text, so a table entry can expect an error in the same
    // field as a value. Other exceptions, such as TaskTimeout from runTask(), pass through and
    // fail the test.
    try {
        return call();
    } catch (const FormatError &) {
        return "FormatError";
    } catch (const ApiException &e) {
        return e.what();
    }
}

using Call = std::function<QCoro::Task<std::string>(BizApi &)>;

// One API call with the exact request it must send, the answer it is given and the text its result
// must become. The test reads all of it from here, so covering another endpoint takes only a new
// entry in kMethods.
struct MethodCase {
    const char *name;
    Call call;
    QByteArray verb;
    // Path and query as sent, with the order of the parameters and percent-encoding included.
    QByteArray target;
    QByteArray body; // exact bytes; empty: no body at all
    // Raw JSON that is pasted into the answer's envelope, so it must be a complete JSON value;
    // "{}" stands for an answer without any keys.
    QByteArray data; // the "data" object of the answer
    std::string result;
    // Whether the call must carry the Authorization header. It comes last with a default, so an
    // entry states it only when it differs, as "modules" does.
    bool token = true;
};

// Variadic because the preprocessor splits arguments at commas that only braces enclose, as in
// ids{"f1", "f2"}; __VA_ARGS__ puts them together again. The lambdas capture nothing, and b refers
// to the fixture's BizApi, which lives until runTask() has returned.
#define CALL(...) [](BizApi &b) -> QCoro::Task<std::string> { __VA_ARGS__ }
// For calls without a result worth checking: "done" is reached only when the awaited call did not
// throw.
#define DONE(expr) CALL(co_await b.expr; co_return "done";)
// The commas of a call such as products("tok", true) are inside parentheses, so the whole call
// still arrives as one argument.
#define COUNT(expr) CALL(co_return count(co_await b.expr);)

// Bodies are compared as text, so the order of their keys matters. GET and DELETE entries expect
// no body, while a POST without arguments expects "{}". Answers that lack their data come in three
// kinds: a missing list counts as empty ("productsMine" gives "n=0"), a missing or null merchant,
// dating profile or membership gives "none" when it is only read, and a missing record after
// creating, buying or applying is a FormatError. A purchased number of 0 is refused like a missing
// one.
const MethodCase kMethods[] = {
    {"modules",
     CALL(const auto list = co_await b.modules();
          co_return count(list) + (list.isEmpty() ? "" : ":" + s(list[0].key));),
     "GET", "/v1/modules", "", R"({"modules":[{"key":"market","name":"集市"}]})", "n=1:market",
     false},
    {"momentsFirst",
     CALL(const auto page = co_await b.moments("tok");
          co_return count(page.items) + (page.hasMore ? ":more" : ":end");),
     "GET", "/v1/biz/moments?limit=20", "", R"({"moments":[{"id":"m1"}]})", "n=1:end"},
    {"momentsBefore",
     CALL(const auto page = co_await b.moments("tok", 1700000000123);
          co_return count(page.items) + (page.hasMore ? ":more" : ":end");),
     "GET", "/v1/biz/moments?before=1700000000123&limit=20", "", R"({"has_more":true})",
     "n=0:more"},
    {"postMoment",
     CALL(const QStringList ids{"f1", "f2"}; co_await b.postMoment("tok", "嗨", ids);
          co_return "done";),
     "POST", "/v1/biz/moments", R"({"text":"嗨","image_file_ids":["f1","f2"]})", "{}", "done"},
    {"likeMoment", DONE(likeMoment("tok", "m1")), "POST", "/v1/biz/moments/m1/like", "{}", "{}",
     "done"},
    {"commentMoment", DONE(commentMoment("tok", "m1", "好")), "POST", "/v1/biz/moments/m1/comments",
     R"({"text":"好"})", "{}", "done"},
    {"deleteMoment", DONE(deleteMoment("tok", "m1")), "DELETE", "/v1/biz/moments/m1", "", "{}",
     "done"},
    {"products", COUNT(products("tok")), "GET", "/v1/biz/products?mine=false&q=", "",
     R"({"products":[{"id":"p1"},{"id":"p2"}]})", "n=2"},
    {"productsMine", COUNT(products("tok", true)), "GET", "/v1/biz/products?mine=true&q=", "", "{}",
     "n=0"},
    {"createProduct", CALL(co_return s((co_await b.createProduct("tok", "杯", "d", 1999, 3)).id);),
     "POST", "/v1/biz/products",
     R"({"title":"杯","description":"d","price_cents":1999,"stock":3,"image_url":""})",
     R"({"product":{"id":"p9"}})", "p9"},
    {"createProductMissing",
     CALL(co_return s((co_await b.createProduct("tok", "杯", "", 1, 1)).id);), "POST",
     "/v1/biz/products",
     R"({"title":"杯","description":"","price_cents":1,"stock":1,"image_url":""})", "{}",
     "FormatError"},
    {"setProductStatus", DONE(setProductStatus("tok", "p1", 1)), "POST",
     "/v1/biz/products/p1/status", R"({"status":1})", "{}", "done"},
    {"buy", CALL(co_return s((co_await b.buy("tok", "p1", 2, "北京")).id);), "POST",
     "/v1/biz/products/p1/buy", R"({"quantity":2,"address":"北京"})", R"({"order":{"id":"o1"}})",
     "o1"},
    {"ordersBuy", COUNT(orders("tok")), "GET", "/v1/biz/orders?role=buy", "", R"({"orders":[]})",
     "n=0"},
    {"ordersSell", COUNT(orders("tok", true)), "GET", "/v1/biz/orders?role=sell", "",
     R"({"orders":[{}]})", "n=1"},
    {"orderAction", DONE(orderAction("tok", "o1", "ship")), "POST", "/v1/biz/orders/o1/ship", "{}",
     "{}", "done"},
    {"merchantNone", CALL(co_return (co_await b.merchant("tok")) ? "some" : "none";), "GET",
     "/v1/biz/merchant", "", R"({"merchant":null})", "none"},
    {"merchant", CALL(co_return s((co_await b.merchant("tok"))->shopName);), "GET",
     "/v1/biz/merchant", "", R"({"merchant":{"wexa_no":5,"shop_name":"小店","status":0}})", "小店"},
    {"applyMerchant",
     CALL(co_return std::to_string((co_await b.applyMerchant("tok", "小店")).wexaNo);), "POST",
     "/v1/biz/merchant", R"({"shop_name":"小店"})", R"({"merchant":{"wexa_no":5}})", "5"},
    {"applyMerchantMissing", CALL(co_await b.applyMerchant("tok", "小店"); co_return "done";),
     "POST", "/v1/biz/merchant", R"({"shop_name":"小店"})", "{}", "FormatError"},
    {"jobs", COUNT(jobs("tok")), "GET", "/v1/biz/jobs?mine=false", "", R"({"jobs":[{}]})", "n=1"},
    {"jobsMine", COUNT(jobs("tok", true)), "GET", "/v1/biz/jobs?mine=true", "", "{}", "n=0"},
    {"createJob", CALL(co_return s((co_await b.createJob("tok", "t", "c", "京", "1k", "d")).id);),
     "POST", "/v1/biz/jobs",
     R"({"title":"t","company":"c","city":"京","salary":"1k","description":"d"})",
     R"({"job":{"id":"j1"}})", "j1"},
    {"applyJob", DONE(applyJob("tok", "j1", "hi")), "POST", "/v1/biz/jobs/j1/apply",
     R"({"message":"hi"})", "{}", "done"},
    {"closeJob", DONE(closeJob("tok", "j1")), "POST", "/v1/biz/jobs/j1/close", "{}", "{}", "done"},
    {"applications", COUNT(applications("tok")), "GET", "/v1/biz/jobs/applications", "",
     R"({"applications":[{}]})", "n=1"},
    {"approve", DONE(decideApplication("tok", "a1", true)), "POST",
     "/v1/biz/jobs/applications/a1/approve", "{}", "{}", "done"},
    {"reject", DONE(decideApplication("tok", "a1", false)), "POST",
     "/v1/biz/jobs/applications/a1/reject", "{}", "{}", "done"},
    {"datingProfileNone", CALL(co_return (co_await b.datingProfile("tok")) ? "some" : "none";),
     "GET", "/v1/biz/dating/profile", "", "{}", "none"},
    {"saveDatingProfile",
     CALL(co_return s((co_await b.saveDatingProfile("tok", "male", 1990, "京", "b", "l")).city);),
     "PUT", "/v1/biz/dating/profile",
     R"({"gender":"male","birth_year":1990,"city":"京","bio":"b","looking_for":"l"})",
     R"({"profile":{"city":"沪"}})", "沪"},
    {"saveDatingProfileMissing",
     CALL(co_await b.saveDatingProfile("tok", "f", 1990, "", "", ""); co_return "done";), "PUT",
     "/v1/biz/dating/profile",
     R"({"gender":"f","birth_year":1990,"city":"","bio":"","looking_for":""})", "{}",
     "FormatError"},
    {"datingCandidates", COUNT(datingCandidates("tok")), "GET", "/v1/biz/dating/candidates", "",
     R"({"candidates":[{},{}]})", "n=2"},
    {"datingMatches", COUNT(datingMatches("tok")), "GET", "/v1/biz/dating/matches", "",
     R"({"matches":[]})", "n=0"},
    {"likeDating", DONE(likeDating("tok", "u2")), "POST", "/v1/biz/dating/like",
     R"({"user_id":"u2"})", "{}", "done"},
    {"expressRecords", COUNT(expressRecords("tok")), "GET", "/v1/biz/express", "",
     R"({"records":[{}]})", "n=1"},
    {"addExpress", DONE(addExpress("tok", "SF1", "顺丰", "n")), "POST", "/v1/biz/express",
     R"({"tracking_no":"SF1","carrier":"顺丰","note":"n"})", "{}", "done"},
    {"deleteExpress", DONE(deleteExpress("tok", "e1")), "DELETE", "/v1/biz/express/e1", "", "{}",
     "done"},
    {"expressEvents", COUNT(expressEvents("tok", "e1")), "GET", "/v1/biz/express/e1/events", "",
     R"({"events":[{}]})", "n=1"},
    {"addExpressEvent", DONE(addExpressEvent("tok", "e1", "到达")), "POST",
     "/v1/biz/express/e1/events", R"({"description":"到达"})", "{}", "done"},
    {"deleteExpressEvent", DONE(deleteExpressEvent("tok", "e1", "v1")), "DELETE",
     "/v1/biz/express/e1/events/v1", "", "{}", "done"},
    {"lockers", COUNT(lockers("tok")), "GET", "/v1/biz/lockers", "", R"({"lockers":[{}]})", "n=1"},
    {"createLocker", CALL(co_return s((co_await b.createLocker("tok", "一号", "门口", 12)).id);),
     "POST", "/v1/biz/lockers", R"({"name":"一号","address":"门口","slots":12})",
     R"({"locker":{"id":"l1"}})", "l1"},
    {"deleteLocker", DONE(deleteLocker("tok", "l1")), "DELETE", "/v1/biz/lockers/l1", "", "{}",
     "done"},
    {"lockerDetail",
     CALL(const auto d = co_await b.lockerDetail("tok", "l1");
          co_return s(d.locker.id) + ":" + count(d.parcels);),
     "GET", "/v1/biz/lockers/l1", "", R"({"locker":{"id":"l1"},"parcels":[{}]})", "l1:n=1"},
    {"lockerDetailMissing", CALL(co_return s((co_await b.lockerDetail("tok", "l1")).locker.id);),
     "GET", "/v1/biz/lockers/l1", "", R"({"parcels":[]})", "FormatError"},
    {"depositParcel",
     CALL(
         co_return s((co_await b.depositParcel("tok", "l1", "SF1", "顺丰", "138", 3)).pickupCode);),
     "POST", "/v1/biz/lockers/l1/deposit",
     R"({"tracking_no":"SF1","carrier":"顺丰","phone":"138","slot_no":3})",
     R"({"parcel":{"pickup_code":"123456"}})", "123456"},
    {"pickupParcel",
     CALL(co_return std::to_string((co_await b.pickupParcel("tok", "l1", "1234")).slotNo);), "POST",
     "/v1/biz/lockers/l1/pickup", R"({"pickup_code":"1234"})", R"({"parcel":{"slot_no":3}})", "3"},
    {"mailsInbox", COUNT(mails("tok")), "GET", "/v1/biz/mail?box=inbox", "", R"({"mails":[{}]})",
     "n=1"},
    {"mailsSent", COUNT(mails("tok", true)), "GET", "/v1/biz/mail?box=sent", "", "{}", "n=0"},
    {"sendMail", DONE(sendMail("tok", 10086, "主题", "正文")), "POST", "/v1/biz/mail",
     R"({"to_wexa_no":10086,"subject":"主题","body":"正文"})", "{}", "done"},
    {"readMail", DONE(readMail("tok", "x1")), "POST", "/v1/biz/mail/x1/read", "{}", "{}", "done"},
    {"membershipNone", CALL(co_return (co_await b.membership("tok")) ? "some" : "none";), "GET",
     "/v1/biz/membership", "", R"({"membership":null})", "none"},
    {"buyMembership",
     CALL(co_return (co_await b.buyMembership("tok", "month")).active ? "on" : "off";), "POST",
     "/v1/biz/membership", R"({"plan":"month"})",
     R"({"membership":{"active":true,"plan":"month"}})", "on"},
    {"buyMembershipMissing", CALL(co_await b.buyMembership("tok", "month"); co_return "done";),
     "POST", "/v1/biz/membership", R"({"plan":"month"})", "{}", "FormatError"},
    {"vanityNumbers", COUNT(vanityNumbers("tok")), "GET", "/v1/biz/vanity", "",
     R"({"numbers":[{},{}]})", "n=2"},
    {"purchaseVanity", CALL(co_return std::to_string(co_await b.purchaseVanity("tok", 888888));),
     "POST", "/v1/biz/vanity/purchase", R"({"wexa_no":888888})", R"({"wexa_no":888888})", "888888"},
    {"purchaseVanityNoNumber", CALL(co_return std::to_string(co_await b.purchaseVanity("tok", 8));),
     "POST", "/v1/biz/vanity/purchase", R"({"wexa_no":8})", "{}", "FormatError"},
    {"purchaseVanityZero", CALL(co_return std::to_string(co_await b.purchaseVanity("tok", 8));),
     "POST", "/v1/biz/vanity/purchase", R"({"wexa_no":8})", R"({"wexa_no":0})", "FormatError"},
    {"submitScore", DONE(submitScore("tok", 2048)), "POST", "/v1/biz/games/2048/scores",
     R"({"score":2048})", "{}", "done"},
    {"leaderboard", COUNT(leaderboard("tok")), "GET", "/v1/biz/games/2048/leaderboard", "",
     R"({"scores":[{}]})", "n=1"},
    {"openApps", COUNT(openApps("tok")), "GET", "/v1/biz/apps", "", R"({"apps":[]})", "n=0"},
    {"createOpenApp", CALL(co_return s((co_await b.createOpenApp("tok", "工具")).appId);), "POST",
     "/v1/biz/apps", R"({"name":"工具"})", R"({"app":{"app_id":"wx1"}})", "wx1"},
    {"deleteOpenApp", DONE(deleteOpenApp("tok", "wx1")), "DELETE", "/v1/biz/apps/wx1", "", "{}",
     "done"},
    {"mediaLinks", COUNT(mediaLinks("tok", "music")), "GET", "/v1/biz/media?kind=music", "",
     R"({"links":[{}]})", "n=1"},
    {"shareMedia", DONE(shareMedia("tok", "video", "t", "a", "https://x/y")), "POST",
     "/v1/biz/media", R"({"kind":"video","title":"t","artist":"a","url":"https://x/y"})", "{}",
     "done"},
};

// GoogleTest builds a new object for each entry, so every case starts with its own server, an
// empty request log and an unused client.
class Methods : public ::testing::TestWithParam<MethodCase>
{
protected:
    // The order of these three members matters: rest is built from the address of http, and biz
    // from rest. They are destroyed in reverse, so no client outlives what it refers to.
    HttpFixture http;
    RestClient rest{http.baseUrl()};
    BizApi biz{rest};
};

// Queues one answer, runs the call against it, then compares the recorded request with the entry.
// Entries that expect FormatError go the same way: the request must still be sent correctly, and
// only its answer is rejected.
TEST_P(Methods, SendsTheRequestAndReadsTheResult)
{
    const MethodCase &c = GetParam();
    // Wraps the entry's data in a success envelope; for "likeMoment" the server answers
    // {"code":0,"msg":"ok","data":{}}. It is queued first because the call runs to its end inside
    // runTask().
    http.enqueueJson(200, R"({"code":0,"msg":"ok","data":)" + c.data + "}");
    EXPECT_EQ(outcome([&] { return runTask(c.call(biz)); }), c.result);
    // Each call must make exactly one request. ASSERT leaves the test here on a mismatch, since
    // front() below needs an element.
    ASSERT_EQ(http.requests().size(), 1);
    const auto &request = http.requests().front();
    EXPECT_EQ(request.method, c.verb);
    EXPECT_EQ(request.target.toStdString(), c.target.toStdString());
    EXPECT_EQ(request.body.toStdString(), c.body.toStdString());
    // The entries pass "tok" as their token, which must arrive as "Bearer tok". Without a token
    // the header has to read as empty.
    EXPECT_EQ(request.header("authorization"), c.token ? "Bearer tok" : "");
}

// Names the tests after the entries, for example
// Biz/Methods.SendsTheRequestAndReadsTheResult/likeMoment, which can be used in a filter.
// GoogleTest therefore needs names that are unique within the table and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Biz, Methods, ::testing::ValuesIn(kMethods),
                         [](const auto &info) { return std::string(info.param.name); });

// A refusal reaches the caller with the server's code; an id never leaves its path segment.
TEST(BizFailures, RefusalsAndHostileIds)
{
    HttpFixture http;
    RestClient rest(http.baseUrl());
    BizApi biz(rest);
    // The HTTP status is 200 on purpose: the non-zero code in the body alone must turn the answer
    // into an ApiException with that code and message.
    http.enqueueJson(200, R"({"code":30006,"msg":"closed","data":null})");
    EXPECT_EQ(outcome([&] {
                  runTask(biz.likeMoment("tok", "m1"));
                  return std::string("done");
              }),
              "ApiException(30006): closed");
    // Forgets the request of the refused call, so the count below starts from zero.
    http.clear();
    // The id tries to climb from orders to products. Its slashes must be sent as %2F, which keeps
    // all of "../../products/p1" in one path segment between "orders" and "ship". The dots stay as
    // they are, being harmless once no slash separates them.
    runTask(biz.orderAction("tok", "../../products/p1", "ship"));
    ASSERT_EQ(http.requests().size(), 1);
    EXPECT_EQ(http.requests()[0].target, "/v1/biz/orders/..%2F..%2Fproducts%2Fp1/ship");
    // An id of ".." has no slash to encode, and as a whole segment it would mean the parent:
    // /v1/biz/moments/.. resolves to /v1/biz. Escaping cannot help here, so the call must fail
    // instead.
    EXPECT_EQ(outcome([&] {
                  runTask(biz.deleteMoment("tok", ".."));
                  return std::string("sent");
              }),
              "FormatError");
    // Still the one request of orderAction(): the FormatError has to come before anything is sent,
    // not from reading an answer.
    EXPECT_EQ(http.requests().size(), 1) << "a refused id sends nothing";
}

// ---- Records ----

Json view(const ModuleInfo &m)
{
    // The view() overloads turn a record into JSON, so that all record types can be compared as
    // text. This one and the one for BizMoment give objects with named keys; the others give
    // arrays, where the position decides which field a value belongs to.
    return {{"key", s(m.key)}, {"name", s(m.name)}, {"enabled", m.enabled}};
}
Json view(const BizMoment &m)
{
    // Created as an array explicitly: a default Json is null, and a moment without comments would
    // show null instead of [].
    Json comments = Json::array();
    // Each comment becomes a pair of number and text, such as [3,"c"].
    for (const auto &c : m.comments)
        comments.push_back({c.authorWexaNo, s(c.text)});
    Json images = Json::array();
    for (const auto &id : m.imageFileIds)
        images.push_back(s(id));
    return {{"id", s(m.id)},        {"authorId", s(m.authorId)}, {"no", m.authorWexaNo},
            {"text", s(m.text)},    {"likes", m.likes},          {"liked", m.liked},
            {"comments", comments}, {"at", m.createdAt},         {"images", images}};
}
Json view(const BizProduct &p)
{
    // Leaves out the image URL and the creation time. The table checks the URL only by its type: 7
    // as "image_url" must be a FormatError.
    return {s(p.id),          s(p.sellerId), p.sellerWexaNo, s(p.shopName), s(p.title),
            s(p.description), p.priceCents,  p.stock,        p.status};
}
Json view(const BizOrder &o)
{
    return {s(o.id),       s(o.productTitle), o.buyerWexaNo, o.sellerWexaNo, o.quantity,
            o.amountCents, o.status,          s(o.address),  o.createdAt};
}
Json view(const BizMail &m)
{
    // The word "unread" takes the place of a missing time, so the array keeps seven elements and
    // an absent value differs from a time of 0. Both branches are wrapped in Json because the
    // conditional operator needs one common type.
    return {s(m.id),      m.fromWexaNo, m.toWexaNo,
            s(m.subject), s(m.body),    m.readAt ? Json(*m.readAt) : Json("unread"),
            m.createdAt};
}
Json view(const BizLockerParcel &p)
{
    // As with mails, a parcel not yet picked up shows "none" in the last place rather than a time.
    return {p.slotNo,        s(p.trackingNo),
            s(p.carrier),    s(p.phone),
            s(p.pickupCode), p.status,
            p.storedAt,      p.pickedAt ? Json(*p.pickedAt) : Json("none")};
}
Json view(const BizDatingProfile &p)
{
    // Calls male() and age() instead of showing the raw gender and birth year, so the cases test
    // the derived values: "female" gives false, and a birth year 30 years back gives 30.
    return {s(p.userId), p.wexaNo, p.male(), p.age(), s(p.city), p.liked, p.likesMe};
}
Json view(const BizMembership &m)
{
    // The plan is not shown, yet its type counts: "plan":1 must fail, while "plan":"year" alone
    // gives [0,false].
    return {m.expiresAt, m.active};
}
Json view(const BizJob &j)
{
    return {s(j.id), s(j.title), j.status, j.applied, j.createdAt};
}
Json view(const BizLocker &l)
{
    return {s(l.id), s(l.name), l.slots, l.stored};
}
Json view(const BizMedia &m)
{
    return {s(m.title), s(m.artist), s(m.url), m.sharerWexaNo};
}

// Hides the record type behind one function signature, so a single table can hold cases for all of
// them. A new view() overload must stand above this template: one declared later would not be
// found, because argument-dependent lookup does not search this unnamed namespace.
template <typename T> std::function<Json(const Json &)> reader()
{
    return [](const Json &json) { return view(T::fromJson(json)); };
}

// One JSON input for one record type, with what must be read from it. No server is involved.
struct RecordCase {
    const char *name;
    std::function<Json(const Json &)> read;
    std::string input;
    std::string expected; // the record's view as JSON, or "FormatError"
};

// Must stay above kRecords: objects of one source file are initialized in order, and the table
// builds strings from this value. A profile born in kYear - 30 is expected to be 30 years old, and
// one without a birth year, read as 0, to be kYear years old.
const int kYear = QDate::currentDate().year();

// A missing key gives the default, and null counts as missing: "enabled":null stays true. Numbers
// lose their fraction (7.9 becomes 7), and the time 1970-01-01T00:00:01.5Z becomes 1500
// milliseconds. A value of the wrong type is a FormatError, even under a key the view does not
// show, such as "buyer_id". Times are more lenient: "created_at":true gives 0, and on a comment
// even an object is accepted. Image ids are lenient too, so 42 becomes "42", whereas a moment's
// own "id" of 5 is refused.
const RecordCase kRecords[] = {
    // Defaults of every kind of value.
    {"moduleDefaults", reader<ModuleInfo>(), R"({})", R"({"key":"","name":"","enabled":true})"},
    {"moduleNullEnabled", reader<ModuleInfo>(), R"({"key":"jobs","enabled":null})",
     R"({"key":"jobs","name":"","enabled":true})"},
    {"moduleOff", reader<ModuleInfo>(), R"({"key":"jobs","enabled":false})",
     R"({"key":"jobs","name":"","enabled":false})"},
    {"moduleEnabledText", reader<ModuleInfo>(), R"({"key":"jobs","enabled":"false"})",
     "FormatError"},
    {"momentDefaults", reader<BizMoment>(), R"({})",
     R"({"id":"","authorId":"","no":0,"text":"","likes":0,"liked":false,"comments":[],"at":0,"images":[]})"},
    {"momentFull", reader<BizMoment>(),
     R"({"id":"m1","author_id":"u1","author_wexa_no":7.9,"text":"t","likes":2,"liked":true,)"
     R"("comments":[{"author_wexa_no":3,"text":"c","created_at":"2024-01-01T00:00:00Z"}],)"
     R"("created_at":"1970-01-01T00:00:01.5Z","image_file_ids":["f1",42]})",
     R"({"id":"m1","authorId":"u1","no":7,"text":"t","likes":2,"liked":true,"comments":[[3,"c"]],"at":1500,"images":["f1","42"]})"},
    {"momentTimeOfOtherType", reader<BizMoment>(), R"({"created_at":true})",
     R"({"id":"","authorId":"","no":0,"text":"","likes":0,"liked":false,"comments":[],"at":0,"images":[]})"},
    {"momentIdNumber", reader<BizMoment>(), R"({"id":5})", "FormatError"},
    {"momentLikesText", reader<BizMoment>(), R"({"likes":"2"})", "FormatError"},
    {"momentCommentNotObject", reader<BizMoment>(), R"({"comments":["c"]})", "FormatError"},
    {"momentCommentIgnoredKey", reader<BizMoment>(), R"({"comments":[{"created_at":{}}]})",
     R"({"id":"","authorId":"","no":0,"text":"","likes":0,"liked":false,"comments":[[0,""]],"at":0,"images":[]})"},
    {"productFull", reader<BizProduct>(),
     R"({"id":"p1","seller_id":"u1","seller_wexa_no":1,"shop_name":"店","title":"杯",)"
     R"("description":"d","price_cents":1999,"stock":3,"status":1,"image_url":"","created_at":5})",
     R"(["p1","u1",1,"店","杯","d",1999,3,1])"},
    {"productImageUrlChecked", reader<BizProduct>(), R"({"image_url":7})", "FormatError"},
    {"orderIgnoredKeysChecked", reader<BizOrder>(), R"({"buyer_id":1})", "FormatError"},
    {"orderDefaults", reader<BizOrder>(), R"({"product_id":"p","seller_id":null})",
     R"(["","",0,0,0,0,0,"",0])"},
    {"mailUnread", reader<BizMail>(), R"({"id":"x","read_at":null,"created_at":9})",
     R"(["x",0,0,"","","unread",9])"},
    {"mailRead", reader<BizMail>(), R"({"id":"x","read_at":12,"created_at":9})",
     R"(["x",0,0,"","",12,9])"},
    {"parcelPickedOptional", reader<BizLockerParcel>(), R"({"slot_no":2,"stored_at":4,"id":"q"})",
     R"([2,"","","","",0,4,"none"])"},
    {"parcelIgnoredIdChecked", reader<BizLockerParcel>(), R"({"locker_id":3})", "FormatError"},
    {"datingDerived", reader<BizDatingProfile>(),
     R"({"user_id":"u2","wexa_no":2,"gender":"male","birth_year":)" + std::to_string(kYear - 30) +
         R"(,"city":"京","liked":true})",
     R"(["u2",2,true,30,"京",true,false])"},
    {"datingOtherGender", reader<BizDatingProfile>(), R"({"gender":"female","likes_me":true})",
     "[\"\",0,false," + std::to_string(kYear) + ",\"\",false,true]"},
    {"membershipPlanChecked", reader<BizMembership>(), R"({"plan":1})", "FormatError"},
    {"membershipDefaults", reader<BizMembership>(), R"({"plan":"year"})", "[0,false]"},
    {"jobAppliedDefault", reader<BizJob>(), R"({"id":"j","title":"t","status":1.0})",
     R"(["j","t",1,false,0])"},
    {"lockerStatusChecked", reader<BizLocker>(), R"({"status":"on"})", "FormatError"},
    {"mediaKindChecked", reader<BizMedia>(), R"({"kind":1})", "FormatError"},
    {"mediaDefaults", reader<BizMedia>(), R"({"kind":"music","id":"1","created_at":"x"})",
     R"(["","","",0])"},
};

class Records : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(Records, ReadTheirKeys)
{
    const RecordCase &c = GetParam();
    // Parsed outside the try block, so a typing mistake in a table entry fails the test instead of
    // passing for an expected FormatError.
    const Json input = Json::parse(c.input);
    std::string result;
    try {
        // Reading, viewing and dumping happen in one step; a FormatError from any of them replaces
        // the result by the same word the table uses.
        result = c.read(input).dump();
    } catch (const FormatError &) {
        result = "FormatError";
    }
    // Parsing and dumping the expected text again removes differences in spacing. Number kinds
    // still count: a status of 1.0 in the input must come out as 1, because a floating-point value
    // would dump as 1.0. "FormatError" is not JSON and is compared as it is.
    const std::string expected =
        c.expected == "FormatError" ? c.expected : Json::parse(c.expected).dump();
    EXPECT_EQ(result, expected);
}

// As above, the entry names become test names and must be unique within kRecords; the other table
// may use the same ones.
INSTANTIATE_TEST_SUITE_P(Biz, Records, ::testing::ValuesIn(kRecords),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
