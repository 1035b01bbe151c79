// The business modules' rules over real HTTP: who may do what in which state, as tables per
// module, and the races (last compartment, one vanity number, one parcel) run in parallel.
#include "server_test_support.h"

#include "postgres_server.h"
#include "run_task.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <set>

using namespace wexa::servertest;
using wexa::testing::ServerProcess;

namespace
{

// Exercises the business modules' HTTP endpoints against one server process that the whole suite
// shares, comparing the returned codes and JSON with fixed expectations. A Call is a request not
// yet sent: check() sends a table of them one after another, while inParallel() launches them
// together and, when a second server on the same PostgreSQL database exists, spreads them over
// both. Accounts a, b and c are registered once and keep their data from test to test, so exact
// row counts hold because a module's rows for these accounts come from one test. The vanity number
// test registers its own buyers.
struct Call {
    QByteArray method;
    std::string path;
    std::optional<Json> body;
};

// GoogleTest builds a new fixture object for each test, so what must outlive a test (both servers
// and the three accounts) is static, while api is made afresh.
class BizRulesTest : public ::testing::Test
{
protected:
    // Registering costs a password hash each, so the tables share three people.
    static void SetUpTestSuite()
    {
        server = new ServerProcess();
        // A server that failed to start leaves the accounts empty; SetUp() then fails each test
        // with the server's output before a test body can use them.
        if (!server->isRunning())
            return;
        // With PostgreSQL the races run through two servers on the one database.
        if (!server->database().isEmpty())
            second = new ServerProcess(*server, {});
        Api api(server->baseUrl());
        for (auto *who : {&a, &b, &c})
            *who = registerAccount(api);
    }
    static void TearDownTestSuite()
    {
        // The second server was built from the first and works on its database, so it goes first.
        // Without PostgreSQL it is null, and deleting null does nothing.
        delete second;
        second = nullptr;
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->isRunning()) << server->output().toStdString();
        // A failed assertion in SetUp() makes GoogleTest skip the test body, so no test runs its
        // races with a second server that is down.
        if (second) {
            ASSERT_TRUE(second->isRunning()) << second->output().toStdString();
        }
    }

    // Returns the answer whatever its code, for requests that are meant to be refused; get() and
    // post() below are for those that must succeed.
    HttpAnswer call(const Account &who, const Call &c)
    {
        return api.call(c.method, QString::fromStdString(c.path), c.body, who.access);
    }
    // The code check is an EXPECT, so a refusal is reported with path and raw answer but the test
    // goes on with whatever data the answer holds.
    Json get(const Account &who, const std::string &path)
    {
        const auto answer = api.get(QString::fromStdString(path), who.access);
        EXPECT_EQ(answer.code(), 0) << path << " " << answer.raw.toStdString();
        return answer.data();
    }
    Json post(const Account &who, const std::string &path, const Json &body = Json::object())
    {
        const auto answer = api.post(QString::fromStdString(path), body, who.access);
        EXPECT_EQ(answer.code(), 0) << path << " " << answer.raw.toStdString();
        return answer.data();
    }

    // Sends every call at once (all in flight together, alternating between the servers) and
    // returns their codes in order.
    std::vector<int> inParallel(const std::vector<std::pair<const Account *, Call>> &calls)
    {
        std::vector<ParallelCall> batch;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const auto &[who, c] = calls[i];
            // Reads as (second && i % 2) ? second : server. With two servers, calls 0 and 2 of
            // four go to the first and 1 and 3 to the second, so a race also crosses processes;
            // with one server they all go there.
            const auto *node = second && i % 2 ? second : server;
            batch.push_back({node->baseUrl(), c.method, c.path, c.body, who->access});
        }
        std::vector<int> codes;
        for (const auto &answer : callAllAtOnce(batch))
            codes.push_back(answer.code());
        return codes;
    }

    // A table row: who calls what, and the code that must come back.
    struct Rule {
        // Printed when the row fails, since all rows of a table share one EXPECT line.
        const char *what;
        const Account *who;
        Call call;
        int expect;
    };
    // Rows run in order and share the server's state, so a row may rely on an earlier one, as
    // "apply twice" does on "apply". A failing row does not stop those after it.
    void check(const std::vector<Rule> &rules)
    {
        for (const auto &rule : rules) {
            const auto answer = call(*rule.who, rule.call);
            EXPECT_EQ(answer.code(), rule.expect) << rule.what << ": " << answer.raw.toStdString();
        }
    }

    static ServerProcess *server;
    static ServerProcess *second; // PostgreSQL only
    static Account a, b, c;
    // Initialised while the fixture is constructed, which is before SetUp() but after
    // SetUpTestSuite(), so server is already set here even if the process did not start.
    Api api{server->baseUrl()};
};
ServerProcess *BizRulesTest::server = nullptr;
ServerProcess *BizRulesTest::second = nullptr;
Account BizRulesTest::a, BizRulesTest::b, BizRulesTest::c;

Call postTo(std::string path, Json body = Json::object())
{
    // Fills Call in the order of its fields: method, path, body. A POST without a given body still
    // sends an empty JSON object.
    return {"POST", std::move(path), std::move(body)};
}
Call getFrom(std::string path)
{
    // nullopt means no body at all, unlike the empty object that postTo() sends.
    return {"GET", std::move(path), std::nullopt};
}
Call deleteAt(std::string path)
{
    return {"DELETE", std::move(path), std::nullopt};
}

// Follows one open and one closed job from posting to a decided application, with a as publisher,
// b as applicant and c as the outsider who must see and change nothing.
TEST_F(BizRulesTest, JobsApplicationsAndDecisions)
{
    const auto &boss = a;
    const auto &seeker = b;
    const auto &other = c;
    const auto job = post(boss, "/v1/biz/jobs",
                          Json{{"title", " 前端工程师 "},
                               {"company", "Wexa"},
                               {"city", "海口"},
                               {"salary", ""},
                               {"description", "React"}})["job"];
    // The title was posted with a space on either side and must come back trimmed.
    EXPECT_EQ(job["title"], "前端工程师");
    EXPECT_EQ(job["publisher_wexa_no"], boss.wexaNo);
    const std::string id = job["id"];
    // City, salary and description are left out here: title and company are enough for a job.
    const auto closed =
        post(boss, "/v1/biz/jobs", Json{{"title", "旧职位"}, {"company", "Wexa"}})["job"]["id"]
            .get<std::string>();
    post(boss, "/v1/biz/jobs/" + closed + "/close");

    // The order matters: "apply" has to succeed before "apply twice" can give 30004. In this table
    // 30003 is the wrong person, 30002 a missing job and 30001 a job in the wrong state, while
    // repeating something already done gives 30004.
    check({
        {"no title", &boss, postTo("/v1/biz/jobs", Json{{"title", " "}, {"company", "x"}}), 40001},
        {"apply to one's own job", &boss, postTo("/v1/biz/jobs/" + id + "/apply"), 30003},
        {"apply to a missing job", &seeker, postTo("/v1/biz/jobs/nope/apply"), 30002},
        {"apply to a closed job", &seeker, postTo("/v1/biz/jobs/" + closed + "/apply"), 30001},
        {"apply", &seeker, postTo("/v1/biz/jobs/" + id + "/apply", Json{{"message", "你好"}}), 0},
        {"apply twice", &seeker, postTo("/v1/biz/jobs/" + id + "/apply"), 30004},
        {"close someone else's job", &seeker, postTo("/v1/biz/jobs/" + id + "/close"), 30003},
        {"close a closed job", &boss, postTo("/v1/biz/jobs/" + closed + "/close"), 30004},
    });

    const auto seen = get(seeker, "/v1/biz/jobs");
    const auto mine = get(boss, "/v1/biz/jobs?mine=true")["jobs"];
    // Two, because the posting with the blank title was refused and must not have been stored.
    ASSERT_EQ(mine.size(), 2u);
    // The closed job was created later, so sorting by newest first alone would put it on top and
    // fail here.
    EXPECT_EQ(mine[0]["id"], id) << "open positions first";
    EXPECT_EQ(mine[1]["status"], 1);
    for (const auto &j : seen["jobs"]) {
        if (j["id"] == id) {
            EXPECT_TRUE(j["applied"].get<bool>());
        }
    }
    EXPECT_TRUE(get(other, "/v1/biz/jobs?mine=true")["jobs"].empty());

    // The same path answers by role: the publisher gets applications received, the applicant those
    // sent, and anyone else an empty list rather than an error.
    const auto asBoss = get(boss, "/v1/biz/jobs/applications")["applications"];
    ASSERT_EQ(asBoss.size(), 1u);
    EXPECT_EQ(asBoss[0]["applicant_wexa_no"], seeker.wexaNo);
    EXPECT_EQ(asBoss[0]["job_title"], "前端工程师");
    EXPECT_EQ(asBoss[0]["message"], "你好");
    EXPECT_EQ(get(seeker, "/v1/biz/jobs/applications")["applications"].size(), 1u);
    EXPECT_TRUE(get(other, "/v1/biz/jobs/applications")["applications"].empty());
    const std::string app = asBoss[0]["id"];
    // The refused attempts come first, while the application is still undecided, so their codes
    // can only be about who asks. Once approved, even the publisher cannot turn it into a
    // rejection.
    check({
        {"applicant decides", &seeker, postTo("/v1/biz/jobs/applications/" + app + "/approve"),
         30003},
        {"stranger decides", &other, postTo("/v1/biz/jobs/applications/" + app + "/reject"), 30003},
        {"missing application", &boss, postTo("/v1/biz/jobs/applications/x/approve"), 30002},
        {"publisher approves", &boss, postTo("/v1/biz/jobs/applications/" + app + "/approve"), 0},
        {"decided already", &boss, postTo("/v1/biz/jobs/applications/" + app + "/reject"), 30004},
    });
    // Status 1 is the approval, so the late reject changed nothing.
    EXPECT_EQ(get(seeker, "/v1/biz/jobs/applications")["applications"][0]["status"], 1);
}

// Walks from no profile through a one-sided like to a match; c never gets a profile and stands for
// the person who cannot like or be liked.
TEST_F(BizRulesTest, DatingLikesAndMatches)
{
    const auto &loner = c;
    EXPECT_TRUE(get(a, "/v1/biz/dating/profile")["profile"].is_null());
    EXPECT_TRUE(get(a, "/v1/biz/dating/candidates")["candidates"].empty());
    auto profile = [](const char *gender, int year) {
        return Json{{"gender", gender},
                    {"birth_year", year},
                    {"city", "海口"},
                    {"bio", "爱徒步"},
                    {"looking_for", "真诚"}};
    };
    const auto put = [&](const Account &who, const Json &body) {
        return api.put("/v1/biz/dating/profile", body, who.access);
    };
    EXPECT_EQ(put(a, profile("robot", 1990)).code(), 40001);
    // 1899 is refused and 1900 accepted further down, which pins the lower bound of the birth
    // year; 3000 stands for a year in the future.
    EXPECT_EQ(put(a, profile("male", 1899)).code(), 40001);
    EXPECT_EQ(put(a, profile("male", 3000)).code(), 40001);
    const auto saved = put(a, profile("male", 1900));
    ASSERT_EQ(saved.code(), 0) << saved.raw.toStdString();
    EXPECT_EQ(saved.data()["profile"]["birth_year"], 1900);
    // A second put on the same account replaces the profile instead of being refused as a
    // duplicate.
    ASSERT_EQ(put(a, profile("male", 1995)).code(), 0);
    ASSERT_EQ(put(b, profile("female", 1996)).code(), 0);

    // A missing profile gives different codes by side: 30001 when the one who likes has none,
    // 30002 when the person liked has none.
    check({
        {"like without a profile", &loner, postTo("/v1/biz/dating/like", Json{{"user_id", a.id}}),
         30001},
        {"like oneself", &a, postTo("/v1/biz/dating/like", Json{{"user_id", a.id}}), 30003},
        {"like someone without a profile", &a,
         postTo("/v1/biz/dating/like", Json{{"user_id", loner.id}}), 30002},
        {"like", &a, postTo("/v1/biz/dating/like", Json{{"user_id", b.id}}), 0},
        {"like twice", &a, postTo("/v1/biz/dating/like", Json{{"user_id", b.id}}), 30004},
    });
    // One like is not a match yet; the list fills only after b likes back below.
    EXPECT_TRUE(get(a, "/v1/biz/dating/matches")["matches"].empty());
    const auto forB = get(b, "/v1/biz/dating/candidates")["candidates"];
    ASSERT_FALSE(forB.empty());
    EXPECT_EQ(forB[0]["user_id"], a.id) << "who likes you comes first";
    EXPECT_TRUE(forB[0]["likes_me"].get<bool>());
    EXPECT_FALSE(forB[0]["liked"].get<bool>());
    // Candidates are strangers to each other, so the phone number must not be in the answer at
    // all.
    EXPECT_FALSE(forB[0].contains("phone"));

    // This completes the pair, and the loop below checks the match from both ends, each side
    // seeing the other's number.
    post(b, "/v1/biz/dating/like", Json{{"user_id", a.id}});
    for (const auto &[who, peer] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        const auto matches = get(*who, "/v1/biz/dating/matches")["matches"];
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0]["wexa_no"], peer->wexaNo);
        EXPECT_TRUE(matches[0]["liked"].get<bool>() && matches[0]["likes_me"].get<bool>());
    }
    // A mutual like can open a direct conversation.
    EXPECT_FALSE(directConversation(api, a, b).empty());
}

// Adds a record with two events, then deletes them piece by piece, with b trying each step on a
// record that belongs to a.
TEST_F(BizRulesTest, ExpressRecordsAndTheirTimeline)
{
    const auto &owner = a;
    const auto &other = b;
    check({{"no tracking number", &owner,
            postTo("/v1/biz/express", Json{{"tracking_no", ""}, {"carrier", "顺丰"}}), 40001}});
    post(owner, "/v1/biz/express",
         Json{{"tracking_no", "SF100"}, {"carrier", "顺丰"}, {"note", "书"}});
    const auto records = get(owner, "/v1/biz/express")["records"];
    // One record, so the request without a tracking number left nothing behind.
    ASSERT_EQ(records.size(), 1u);
    const std::string id = records[0]["id"];
    EXPECT_TRUE(get(other, "/v1/biz/express")["records"].empty());
    post(owner, "/v1/biz/express/" + id + "/events", Json{{"description", "已揽收"}});
    post(owner, "/v1/biz/express/" + id + "/events", Json{{"description", "到达海口转运中心"}});
    const auto events = get(owner, "/v1/biz/express/" + id + "/events")["events"];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["description"], "到达海口转运中心") << "latest first";
    // With the latest first, index 1 is the older event, the first one posted.
    const std::string event = events[1]["id"];
    // b's attempts run while record and event still exist, so 30003 comes from ownership. The
    // event is deleted twice before the record goes, so the second 30002 means the event is
    // missing and not the record.
    check({
        {"someone else's events", &other, getFrom("/v1/biz/express/" + id + "/events"), 30003},
        {"add to someone else's", &other,
         postTo("/v1/biz/express/" + id + "/events", Json{{"description", "x"}}), 30003},
        {"delete someone else's event", &other,
         deleteAt("/v1/biz/express/" + id + "/events/" + event), 30003},
        {"delete someone else's record", &other, deleteAt("/v1/biz/express/" + id), 30003},
        {"missing record", &owner, getFrom("/v1/biz/express/nope/events"), 30002},
        {"delete an event", &owner, deleteAt("/v1/biz/express/" + id + "/events/" + event), 0},
        {"delete it again", &owner, deleteAt("/v1/biz/express/" + id + "/events/" + event), 30002},
        {"delete the record", &owner, deleteAt("/v1/biz/express/" + id), 0},
    });
    EXPECT_TRUE(get(owner, "/v1/biz/express")["records"].empty());
}

// Uses a locker of two compartments, small enough that one parcel leaves a single free place for
// the race.
TEST_F(BizRulesTest, LockersCompartmentsAndPickupCodes)
{
    const auto &owner = a;
    const auto &other = b;
    auto newLocker = [](int slots) {
        return Json{{"name", "1 号柜"}, {"address", "大堂"}, {"slots", slots}};
    };
    // 0 and 101 lie just outside the sizes a locker may have; the table shows both ends refused as
    // bad input.
    check({
        {"no compartments", &owner, postTo("/v1/biz/lockers", newLocker(0)), 40001},
        {"too many compartments", &owner, postTo("/v1/biz/lockers", newLocker(101)), 40001},
    });
    const auto locker = post(owner, "/v1/biz/lockers", newLocker(2))["locker"];
    EXPECT_EQ(locker["slots"], 2);
    EXPECT_EQ(locker["stored"], 0);
    const std::string base = "/v1/biz/lockers/" + locker["id"].get<std::string>();
    // Slot 0 asks for no particular compartment and leaves the choice to the server; 1 and up name
    // one. The phone is optional and empty by default.
    auto deposit = [&base](int slot, const char *phone = "") {
        return postTo(
            base + "/deposit",
            Json{{"tracking_no", "YT1"}, {"carrier", "圆通"}, {"phone", phone}, {"slot_no", slot}});
    };
    // post() wants a path and a body, so only the JSON is taken out of the Call that deposit()
    // builds.
    const auto parcel = post(owner, base + "/deposit", deposit(2).body.value())["parcel"];
    EXPECT_EQ(parcel["slot_no"], 2);
    EXPECT_EQ(parcel["status"], 0);
    const std::string code = parcel["pickup_code"];
    EXPECT_EQ(code.size(), 6u);
    EXPECT_TRUE(std::all_of(code.begin(), code.end(), ::isdigit));
    auto pickup = [&base](const std::string &c) {
        return postTo(base + "/pickup", Json{{"pickup_code", c}});
    };
    // Compartment 2 already holds the first parcel and the locker has no compartment 3, so both
    // give 30001. The wrong code is picked to differ from the real one even if that happens to be
    // 000000. Each row is refused, so the locker is unchanged for the race.
    check({
        {"someone else's locker", &other, getFrom(base), 30003},
        {"deposit into someone else's", &other, deposit(0), 30003},
        {"pick up at someone else's", &other, pickup(code), 30003},
        {"delete someone else's", &other, deleteAt(base), 30003},
        {"occupied compartment", &owner, deposit(2), 30001},
        {"compartment beyond the locker", &owner, deposit(3), 30001},
        {"not a phone number", &owner, deposit(0, "12345"), 40001},
        {"wrong code", &owner, pickup(code == "000000" ? "111111" : "000000"), 30001},
        {"delete while a parcel waits", &owner, deleteAt(base), 30001},
        {"missing locker", &owner, getFrom("/v1/biz/lockers/nope"), 30002},
    });

    // The last free compartment: four depositors at once, one wins.
    const auto last = inParallel(
        {{&owner, deposit(0)}, {&owner, deposit(0)}, {&owner, deposit(1)}, {&owner, deposit(0)}});
    // Which depositor wins is open, so codes are counted and not compared by position: compartment
    // 2 is taken, 1 is free, hence one success and three times 30001.
    EXPECT_EQ(std::count(last.begin(), last.end(), 0), 1);
    EXPECT_EQ(std::count(last.begin(), last.end(), 30001), 3);
    const auto detail = get(owner, base);
    EXPECT_EQ(detail["locker"]["stored"], 2);
    EXPECT_EQ(detail["parcels"].size(), 2u);
    // Compartment 1 was filled after compartment 2, so it comes first only if the list is sorted
    // by compartment and not by time of deposit.
    EXPECT_EQ(detail["parcels"][0]["slot_no"], 1) << "waiting parcels by compartment";

    // One parcel, picked up twice at once: one hand-out.
    const auto twice = inParallel({{&owner, pickup(code)}, {&owner, pickup(code)}});
    // The loser gets 30004, already handed out, and not the 30001 of a wrong code: the code stays
    // known after the pickup.
    EXPECT_EQ(std::count(twice.begin(), twice.end(), 0), 1);
    EXPECT_EQ(std::count(twice.begin(), twice.end(), 30004), 1);
    const auto after = get(owner, base);
    // Only waiting parcels count as stored, so two minus the one handed out leaves one.
    EXPECT_EQ(after["locker"]["stored"], 1);
    for (const auto &p : after["parcels"]) {
        if (p["pickup_code"] == code) {
            EXPECT_EQ(p["status"], 1);
            EXPECT_TRUE(p["picked_at"].is_number());
        }
    }
    // The freed compartment takes a new parcel.
    EXPECT_EQ(post(owner, base + "/deposit", deposit(2).body.value())["parcel"]["slot_no"], 2);
}

// a writes to b, and c is the stranger. Refused mails must not reach the inbox, and only the
// recipient may set the read mark.
TEST_F(BizRulesTest, MailToExistingNumbersReadByTheRecipient)
{
    auto mail = [](std::int64_t to, const char *subject = "周报", const char *body = "见附件") {
        return postTo("/v1/biz/mail",
                      Json{{"to_wexa_no", to}, {"subject", subject}, {"body", body}});
    };
    // A subject of one space counts as empty. The last row is the only mail that is stored, which
    // the inbox count of 1 relies on.
    check({
        {"nobody has that number", &a, mail(99999999), 10005},
        {"no subject", &a, mail(b.wexaNo, " "), 40001},
        {"no body", &a, mail(b.wexaNo, "周报", ""), 40001},
        {"send", &a, mail(b.wexaNo), 0},
    });
    const auto inbox = get(b, "/v1/biz/mail?box=inbox")["mails"];
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0]["from_wexa_no"], a.wexaNo);
    // Unread is shown by the key being absent, not by a null or zero value.
    EXPECT_FALSE(inbox[0].contains("read_at")) << "unread";
    EXPECT_EQ(get(a, "/v1/biz/mail?box=sent")["mails"].size(), 1u);
    // Without a box the inbox is meant: a has one sent mail and none received, and the list is
    // empty.
    EXPECT_TRUE(get(a, "/v1/biz/mail")["mails"].empty());
    const std::string id = inbox[0]["id"];
    // The sender knows the mail exists and gets 30003; a stranger gets 30002, as for an id that
    // does not exist, and so learns nothing. Marking it read twice is no error, unlike closing a
    // job twice.
    check({
        {"the sender marks it read", &a, postTo("/v1/biz/mail/" + id + "/read"), 30003},
        {"a stranger marks it read", &c, postTo("/v1/biz/mail/" + id + "/read"), 30002},
        {"the recipient reads", &b, postTo("/v1/biz/mail/" + id + "/read"), 0},
        {"reading again is fine", &b, postTo("/v1/biz/mail/" + id + "/read"), 0},
        {"bad box", &b, getFrom("/v1/biz/mail?box=spam"), 40001},
    });
    EXPECT_TRUE(get(b, "/v1/biz/mail")["mails"][0]["read_at"].is_number());
}

TEST_F(BizRulesTest, MembershipExpiryComesFromTheServer)
{
    EXPECT_TRUE(get(a, "/v1/biz/membership")["membership"].is_null());
    EXPECT_EQ(call(a, postTo("/v1/biz/membership", Json{{"plan", "forever"}})).code(), 40001);
    // Taken before the request, so the server's own time of purchase lies between this and the
    // second clock reading below, which brackets the expiry from both sides.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const auto month = post(a, "/v1/biz/membership", Json{{"plan", "month"}})["membership"];
    // 86,400,000 ms. The LL keeps the sums in 64 bits; 30 days are 2,592,000,000 ms, more than a
    // 32-bit int holds.
    constexpr qint64 day = 24LL * 3600 * 1000;
    const qint64 firstEnd = month["expires_at"];
    EXPECT_TRUE(month["active"].get<bool>());
    EXPECT_GE(firstEnd, before + 30 * day);
    EXPECT_LE(firstEnd, QDateTime::currentMSecsSinceEpoch() + 30 * day);
    // A second plan extends the running one.
    const auto year = post(a, "/v1/biz/membership", Json{{"plan", "year"}})["membership"];
    // Counted from the end of the first plan, 395 days after the first purchase, so the value is
    // exact and does not depend on when this call runs.
    EXPECT_EQ(year["expires_at"].get<qint64>(), firstEnd + 365 * day);
    EXPECT_EQ(get(a, "/v1/biz/membership")["membership"]["expires_at"], year["expires_at"]);
}

TEST_F(BizRulesTest, VanityNumberSoldOnceAndShownEverywhere)
{
    // A purchase changes the buyer's number for good, so new accounts buy; a, b and c must keep
    // the wexaNo that other tests compare with.
    const auto buyers =
        std::vector<Account>{registerAccount(api), registerAccount(api), registerAccount(api)};
    const auto &friendOf = c;
    const auto numbers = get(buyers[0], "/v1/biz/vanity")["numbers"];
    ASSERT_FALSE(numbers.empty());
    const std::int64_t number = numbers[0]["wexa_no"];
    EXPECT_GT(numbers[0]["price_cents"].get<std::int64_t>(), 0);
    EXPECT_EQ(call(buyers[0], postTo("/v1/biz/vanity/purchase", Json{{"wexa_no", 4242}})).code(),
              30002);

    const Call buy = postTo("/v1/biz/vanity/purchase", Json{{"wexa_no", number}});
    const auto codes = inParallel({{&buyers[0], buy}, {&buyers[1], buy}, {&buyers[2], buy}});
    // Has to stop the test: without a winner, the index computed below would point past the end of
    // buyers.
    ASSERT_EQ(std::count(codes.begin(), codes.end(), 0), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 30005), 2);
    // Codes come back in the order of the calls, and the calls follow buyers, so {30005, 0, 30005}
    // makes buyers[1] the winner.
    const auto &winner = buyers[size_t(std::find(codes.begin(), codes.end(), 0) - codes.begin())];

    EXPECT_EQ(get(winner, "/v1/me")["user"]["wexa_no"], number);
    for (const auto &n : get(friendOf, "/v1/biz/vanity")["numbers"])
        EXPECT_NE(n["wexa_no"], number) << "a sold number is no longer offered";
    // Others find and write to the new number; the old one is free.
    const auto found = api.get(QString("/v1/users/search?q=%1").arg(number), friendOf.access);
    // winner.wexaNo is still the number from registration, so the first search uses the bought
    // number and the second the one given up.
    EXPECT_EQ(found.data()["user"]["id"], winner.id);
    EXPECT_EQ(api.get(QString("/v1/users/search?q=%1").arg(winner.wexaNo), friendOf.access).code(),
              10005);
    post(friendOf, "/v1/biz/mail",
         Json{{"to_wexa_no", number}, {"subject", "恭喜"}, {"body", "靓号"}});
    EXPECT_EQ(get(friendOf, "/v1/biz/mail?box=sent")["mails"][0]["to_wexa_no"], number);
    // New accounts keep the ordinary sequence.
    EXPECT_LT(registerAccount(api).wexaNo, 100000);
}

// The server can only test whether a score is possible, so the rows probe sign, divisibility and
// the upper limit, then whether the best score is kept.
TEST_F(BizRulesTest, GameScoresAreCheckedNotTrusted)
{
    auto score = [](Json value) {
        return postTo("/v1/biz/games/2048/scores", Json{{"score", value}});
    };
    // 1026 leaves 2 when divided by 4, while -4 and 0 divide evenly and fail for not being
    // positive. 3932160 is the next multiple of 4 after the allowed maximum 3932156. A string is
    // malformed input and gives 40001 instead of 30001.
    check({
        {"zero", &a, score(0), 30001},
        {"negative", &a, score(-4), 30001},
        {"not a multiple of 4", &a, score(1026), 30001},
        {"beyond the board", &a, score(3932160), 30001},
        {"not a number", &a, score("100"), 40001},
        {"highest possible", &b, score(3932156), 0},
        {"plain", &a, score(1024), 0},
        {"better", &a, score(2048), 0},
        {"worse", &a, score(512), 0},
    });
    const auto board = get(a, "/v1/biz/games/2048/leaderboard")["scores"];
    std::vector<std::pair<std::int64_t, std::int64_t>> mine;
    // Keeps the board's order but only the rows of a and b, so scores of other players would not
    // disturb the check.
    for (const auto &row : board)
        if (row["wexa_no"] == a.wexaNo || row["wexa_no"] == b.wexaNo)
            mine.emplace_back(row["wexa_no"], row["score"]);
    ASSERT_EQ(mine.size(), 2u) << "one row per player";
    EXPECT_EQ(mine[0], std::make_pair(b.wexaNo, std::int64_t(3932156)));
    // Of 1024, 2048 and 512 sent in that order the best stays, not the last.
    EXPECT_EQ(mine[1], std::make_pair(a.wexaNo, std::int64_t(2048)));
}

TEST_F(BizRulesTest, OpenAppSecretsForTheOwnerOnly)
{
    const auto &owner = a;
    const auto &other = b;
    EXPECT_EQ(call(owner, postTo("/v1/biz/apps", Json{{"name", "  "}})).code(), 40001);
    const auto first = post(owner, "/v1/biz/apps", Json{{"name", "小程序"}})["app"];
    // Inside this test the name hides the fixture's static second, the other server process.
    const auto second = post(owner, "/v1/biz/apps", Json{{"name", "网站"}})["app"];
    for (const auto &app : {first, second}) {
        EXPECT_EQ(app["app_secret"].get<std::string>().size(), 32u);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(app["app_id"].get<std::string>().rfind("wx", 0), 0u);
    }
    EXPECT_NE(first["app_secret"], second["app_secret"]);
    // The owner can read the secrets again later, so the server must be able to recover them. They
    // are compared as sets because the order of the list is not part of the rule.
    const auto listed = get(owner, "/v1/biz/apps")["apps"];
    ASSERT_EQ(listed.size(), 2u);
    std::set<std::string> secrets;
    for (const auto &app : listed)
        secrets.insert(app["app_secret"].get<std::string>());
    EXPECT_EQ(secrets, (std::set<std::string>{first["app_secret"], second["app_secret"]}));
    EXPECT_TRUE(get(other, "/v1/biz/apps")["apps"].empty());
    // The secret is not kept in the clear.
    const auto dbText = [&] {
        if (!server->database().isEmpty())
            return wexa::testing::PostgresServer::forTests()->dump(server->database());
        // A recent commit may still be only in the write-ahead log, so both files are read and
        // searched as one.
        QFile file(server->dataDir() + "/wexa-server.sqlite");
        file.open(QIODevice::ReadOnly);
        QFile wal(server->dataDir() + "/wexa-server.sqlite-wal");
        wal.open(QIODevice::ReadOnly);
        return file.readAll() + wal.readAll();
    }();
    // Guards the check after it: with nothing read, the secret would be absent too and the test
    // would pass without proof.
    ASSERT_TRUE(dbText.contains(QByteArray::fromStdString(first["app_id"])))
        << "no stored data read";
    EXPECT_FALSE(dbText.contains(QByteArray::fromStdString(first["app_secret"])));

    const std::string id = first["app_id"];
    check({
        {"delete someone else's", &other, deleteAt("/v1/biz/apps/" + id), 30003},
        {"delete a missing app", &owner, deleteAt("/v1/biz/apps/nope"), 30002},
        {"delete", &owner, deleteAt("/v1/biz/apps/" + id), 0},
    });
    EXPECT_EQ(get(owner, "/v1/biz/apps")["apps"].size(), 1u);
}

// The table probes the link rules one at a time: each refused row differs from a valid link in a
// single point.
TEST_F(BizRulesTest, SharedMediaLinks)
{
    auto share = [](const char *kind, const char *url, const char *title = "晴天") {
        return postTo("/v1/biz/media",
                      Json{{"kind", kind}, {"title", title}, {"artist", "周"}, {"url", url}});
    };
    check({
        {"unknown kind", &a, share("book", "https://a.example/x.mp3"), 40001},
        {"not a web link", &a, share("music", "ftp://a.example/x.mp3"), 40001},
        {"http prefix only", &a, share("music", "httpx://a.example/x.mp3"), 40001},
        {"white space", &a, share("music", "https://a.example/x y.mp3"), 40001},
        {"no title", &a, share("music", "https://a.example/x.mp3", ""), 40001},
        {"music", &a, share("music", "https://a.example/Song.MP3?x=1"), 0},
        {"video", &a, share("video", "http://a.example/clip.mp4"), 0},
        {"list without a kind", &a, getFrom("/v1/biz/media"), 40001},
    });
    const auto music = get(a, "/v1/biz/media?kind=music")["links"];
    ASSERT_EQ(music.size(), 1u);
    // The link is returned exactly as sent, with case and query unchanged.
    EXPECT_EQ(music[0]["url"], "https://a.example/Song.MP3?x=1");
    EXPECT_EQ(music[0]["sharer_wexa_no"], a.wexaNo);
    EXPECT_EQ(get(a, "/v1/biz/media?kind=video")["links"].size(), 1u);
}

} // namespace
