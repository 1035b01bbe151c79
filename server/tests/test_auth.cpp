// Accounts, SMS codes, sign-in, tokens and profile over real HTTP.
#include "server_test_support.h"

#include "free_port.h"
#include "postgres_server.h"
#include "rest_client.h"
#include "run_task.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>

#include <set>

#include <gtest/gtest.h>

using namespace wexa::servertest;
using wexa::testing::runTask;
using wexa::testing::ServerProcess;

namespace
{

// Tests accounts and sessions over HTTP, from the SMS code to the profile. Most tests share one
// development-mode server, which hands out the SMS codes in its answers and lets a test move its
// clock, so limits and expiry are checked without waiting. Raw calls compare answer codes, while
// the client library's calls raise an exception on a refusal. The clock is state shared by the
// tests and is reset around each of them. The last test starts a server of its own without
// development mode.
class AuthTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = new ServerProcess(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // The reset gives each test real time to start from, as the offsets set below are absolute and
    // would otherwise depend on what ran before.
    void SetUp() override
    {
        ASSERT_TRUE(server->isRunning()) << server->output().toStdString();
        api.setClockOffset(0);
    }
    // Runs even when an assertion ended the test early, so a moved clock does not leak into the
    // next one.
    void TearDown() override { api.setClockOffset(0); }

    static ServerProcess *server;
    Api api{server->baseUrl()};
};
ServerProcess *AuthTest::server = nullptr;

// Asks for a code and checks the answer against the expected one, where 0 means sent. Returns the
// code from the answer's dev_code field, or an empty string when the request was refused. The path
// selects between registration codes and password reset codes.
std::string sendCode(Api &api, const std::string &phone, int expectCode = 0,
                     const char *path = "/v1/auth/register/send")
{
    const auto answer = api.post(path, Json{{"phone", phone}});
    EXPECT_EQ(answer.code(), expectCode) << phone << " " << answer.raw.toStdString();
    return answer.code() == 0 ? answer.data()["dev_code"].get<std::string>() : std::string();
}

TEST_F(AuthTest, ServiceInformationAnswersWithoutToken)
{
    wexa::RestClient rest(server->baseUrl());
    const auto site = runTask(rest.siteInfo());
    EXPECT_TRUE(site.contains("company_name"));
    EXPECT_TRUE(site.contains("icp_app"));
    EXPECT_TRUE(site.contains("support_phone"));

    EXPECT_EQ(api.get("/v1/ping").code(), 0);
    const auto version = api.get("/v1/version");
    EXPECT_EQ(version.data()["version"], "0.4.6");
    const auto modules = api.get("/v1/modules").data()["modules"];
    // The checks by position below depend on the order of the list, and index 15 is its last
    // entry. A new module means changing the count here.
    ASSERT_EQ(modules.size(), 16u);
    EXPECT_EQ(modules[0]["key"], "market");
    EXPECT_EQ(modules[0]["enabled"], true);
    // The scanner of the chats' "+" menu can be switched off like a module.
    EXPECT_EQ(modules[15]["key"], "scan");

    // An unknown path and a known path with the wrong method are told apart by their codes.
    EXPECT_EQ(api.get("/v1/nothing-here").code(), 40401);
    EXPECT_EQ(api.call("DELETE", "/v1/ping").code(), 40501);
}

TEST_F(AuthTest, RegistersSignsInRefreshesAndSignsOutThroughTheRestClient)
{
    wexa::RestClient rest(server->baseUrl());
    const auto phone = QString::fromStdString(nextPhone());
    const auto sent = runTask(rest.sendRegisterCode(phone));
    // The empty default turns a missing code into a failed length check on the next line instead
    // of an exception.
    const auto code = QString::fromStdString(sent.value("dev_code", std::string()));
    ASSERT_EQ(code.size(), 6);

    const wexa::DeviceInfo device{"device-a", "windows", "Wexa Client"};
    const auto registered = runTask(rest.registerAccount(phone, "password-123", code, device));
    EXPECT_EQ(registered.user.account, phone);
    EXPECT_EQ(registered.user.role, "user");
    EXPECT_GT(wexa::RestClient::_jwtExpiresAtMs(registered.access), 0);

    // By phone and by Wexa number.
    const auto byPhone = runTask(rest.login(phone, "password-123", device));
    // The same device signs in a second time, which must lead to the same account whichever name
    // was used.
    const auto byNumber =
        runTask(rest.login(QString::number(registered.user.wexaNo), "password-123", device));
    EXPECT_EQ(byNumber.user.id, registered.user.id);
    EXPECT_EQ(runTask(rest.me(byNumber.access)).id, registered.user.id);

    // Rotation: the new pair works; once it is used, the old refresh token is refused and
    // ends the session (within the grace it would answer with the same new pair).
    const auto rotated = runTask(rest.refresh(byNumber.refresh));
    EXPECT_NE(rotated.refresh, byNumber.refresh);
    EXPECT_EQ(runTask(rest.me(rotated.access)).id, registered.user.id);
    // Using the new refresh token is what ends the grace for the old one. Without this step the
    // reuse below would be answered with the rotated pair and not refused.
    const auto next = runTask(rest.refresh(rotated.refresh));
    try {
        runTask(rest.refresh(byNumber.refresh));
        // Reached only when no exception came, which here means that the server accepted the old
        // token.
        ADD_FAILURE() << "a reused refresh token was accepted";
    } catch (const wexa::ApiException &e) {
        EXPECT_EQ(e.code, 10008);
    }
    try {
        // This token is the newest and was never used, so its refusal shows that the whole session
        // has ended and not just the reused token.
        runTask(rest.refresh(next.refresh));
        ADD_FAILURE() << "the session survived a reused refresh token";
    } catch (const wexa::ApiException &e) {
        EXPECT_EQ(e.code, 10008);
    }
    EXPECT_EQ(api.get("/v1/me", next.access.toStdString()).code(), 10001);

    // Logout ends the session of its refresh token.
    const auto fresh = runTask(rest.login(phone, "password-123", device));
    runTask(rest.logout(fresh.refresh));
    EXPECT_EQ(api.post("/v1/auth/refresh", Json{{"refresh", fresh.refresh.toStdString()}}).code(),
              10008);
    EXPECT_EQ(api.get("/v1/me", fresh.access.toStdString()).code(), 10001);
    // Logging out with a token the server does not know still succeeds, so a client can sign out
    // whatever state its session is in.
    EXPECT_EQ(api.post("/v1/auth/logout", Json{{"refresh", "unknown"}}).code(), 0);
}

TEST_F(AuthTest, RegistrationRefusals)
{
    const auto taken = registerAccount(api);
    const auto phone = nextPhone();
    // Sent before the clock moves, this code is 61 seconds old when the cases run, well within its
    // five minutes.
    const auto code = sendCode(api, phone);
    // A registered number gets a code like any other (once its registration code's minute is
    // over); only its holder learns it is taken.
    api.setClockOffset(61 * 1000);
    const auto takenCode = sendCode(api, taken.phone);
    const std::string longPassword(65, 'x');
    const std::string cjk8 = "密码密码密码密码"; // 8 characters, 24 bytes
    struct Case {
        const char *what;
        std::string account, password, code;
        int expect;
    } cases[] = {
        {"not a phone number", "12345", "password-123", code, 10007},
        {"password too short", phone, "1234567", code, 10007},
        {"password too long", phone, longPassword, code, 10007},
        {"wrong code", phone, "password-123", code == "000000" ? "111111" : "000000", 10016},
        {"registered phone, wrong code", taken.phone, "password-123", code, 10016},
        {"phone already registered", taken.phone, "password-123", takenCode, 10006},
    };
    // The cases run in order against the same two codes. Those with the new phone's code are
    // refused without using it up, since the registration after the loop succeeds with it. For the
    // taken number, a code that was sent to another phone gives 10016, and just the right code
    // gives 10006, so a stranger cannot find out which numbers are registered.
    for (const auto &c : cases) {
        const auto answer = api.post("/v1/auth/register", Json{{"account", c.account},
                                                               {"password", c.password},
                                                               {"code", c.code},
                                                               {"device", device("d")}});
        EXPECT_EQ(answer.code(), c.expect) << c.what << ": " << answer.raw.toStdString();
    }
    // The number has the wrong form, so the request is refused before a code is sent and the
    // helper returns an empty string.
    sendCode(api, "2380000000", 10007);
    // Characters, not bytes, count: eight CJK characters are a valid password.
    const auto ok = api.post(
        "/v1/auth/register",
        Json{{"account", phone}, {"password", cjk8}, {"code", code}, {"device", device("d")}});
    EXPECT_EQ(ok.code(), 0) << ok.raw.toStdString();
}

TEST_F(AuthTest, CodesAreLimitedByTimeAndDay)
{
    // Start at 01:00 UTC of tomorrow so that every send falls on one day.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 day = 24LL * 3600 * 1000;
    // Rounds down to midnight UTC, adds a day and an hour, and subtracts the present again to get
    // an offset. At 18:00 UTC, for example, the next midnight is 6 hours ahead and 01:00 is 7, so
    // the offset is 25,200,000 ms.
    const qint64 base = (now - now % day + day + 3600 * 1000) - now;
    api.setClockOffset(base);
    const auto phone = nextPhone();
    const auto first = sendCode(api, phone);
    sendCode(api, phone, 10011); // within 60 seconds
    api.setClockOffset(base + 61 * 1000);
    const auto second = sendCode(api, phone);

    // The first code was replaced; the second expires after 5 minutes.
    api.setClockOffset(base + 61 * 1000 + 5 * 60 * 1000 + 1000);
    // The clock now stands 301 seconds after the second code was sent, one second past its life,
    // so the right code is answered like a wrong one.
    auto answer = api.post("/v1/auth/register", Json{{"account", phone},
                                                     {"password", "password-123"},
                                                     {"code", second},
                                                     {"device", device("d")}});
    EXPECT_EQ(answer.code(), 10016);

    // Ten codes a day per phone number.
    for (int i = 2; i < 10; ++i) {
        api.setClockOffset(base + i * 400 * 1000);
        sendCode(api, phone);
    }
    // This is 4000 seconds after 01:00, so 02:06:40 on the same day. The minute limit is long
    // over, and the refusal can come only from the daily count, which has its own code.
    api.setClockOffset(base + 10 * 400 * 1000);
    sendCode(api, phone, 10017);
    // A full day after the start the count begins anew, and the code sent then is good for a
    // registration.
    api.setClockOffset(base + day);
    const auto nextDay = sendCode(api, phone);
    answer = api.post("/v1/auth/register", Json{{"account", phone},
                                                {"password", "password-123"},
                                                {"code", nextDay},
                                                {"device", device("d")}});
    EXPECT_EQ(answer.code(), 0) << answer.raw.toStdString();
    (void)first;
}

TEST_F(AuthTest, FiveFailedSignInsLockTheAccountForTenMinutes)
{
    const auto account = registerAccount(api);
    // Tries one password on the account and returns the answer code, so that refused and accepted
    // sign-ins are compared in the same way.
    auto attempt = [&](const std::string &password) {
        return api
            .post("/v1/auth/login",
                  Json{{"account", account.phone}, {"password", password}, {"device", device("d")}})
            .code();
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(attempt("wrong-password"), 10004);
    // The fifth failure already answers with the lock's code. From then on even the right password
    // is refused, until the clock passes ten minutes.
    EXPECT_EQ(attempt("wrong-password"), 10002);
    EXPECT_EQ(attempt(account.password), 10002);
    api.setClockOffset(10 * 60 * 1000 + 1000);
    EXPECT_EQ(attempt(account.password), 0);
    // An unknown account gets the same code as a wrong password, so the answer does not tell which
    // of the two it was.
    EXPECT_EQ(api.post("/v1/auth/login", Json{{"account", "99999999"},
                                              {"password", "password-123"},
                                              {"device", device("d")}})
                  .code(),
              10004);
}

TEST_F(AuthTest, AtMostTenDevices)
{
    // The registration's own device takes the first place, so the loop adds nine to reach ten, and
    // device-10 would be the eleventh.
    const auto account = registerAccount(api, "device-0");
    for (int i = 1; i < 10; ++i)
        login(api, account.phone, account.password, "device-" + std::to_string(i));
    const auto refused = api.post("/v1/auth/login", Json{{"account", account.phone},
                                                         {"password", account.password},
                                                         {"device", device("device-10")}});
    EXPECT_EQ(refused.code(), 10003);
    // A known device signs in again; a signed-out device frees its place.
    const auto again = login(api, account.phone, account.password, "device-3");
    EXPECT_EQ(api.post("/v1/auth/logout", Json{{"refresh", again.refresh}}).code(), 0);
    login(api, account.phone, account.password, "device-10");
}

TEST_F(AuthTest, AccessTokensAreChecked)
{
    const auto account = registerAccount(api);
    std::string tampered = account.access;
    // Changes one character of the signature and picks a replacement that surely differs. The very
    // last character is avoided because in base64url it can carry unused bits, so that changing it
    // might leave the signature bytes the same.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    const auto dot = account.access.find('.');
    // Keeps the real payload but puts another header before it and leaves the signature empty.
    // From a token "h.p.s" the substring takes ".p", and the added dot closes the token with
    // nothing behind it.
    const std::string noneAlg = "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0" +
                                account.access.substr(dot, account.access.rfind('.') - dot) + ".";
    // Each bad token is tried on several endpoints, since the check has to hold on every one of
    // these paths and not just for the profile.
    for (const std::string &token : {std::string(), std::string("garbage"), tampered, noneAlg}) {
        for (const char *path : {"/v1/me", "/v1/conversations", "/v1/friends", "/v1/blocks"})
            EXPECT_EQ(api.get(path, token).code(), 10001) << path << " with " << token;
    }
    EXPECT_EQ(api.get("/v1/me", account.access).code(), 0);
    // Nothing but the time has changed since the accepted request above, so the refusal comes from
    // the expiry alone.
    api.setClockOffset(2 * 3600 * 1000 + 1000); // past "exp"
    EXPECT_EQ(api.get("/v1/me", account.access).code(), 10001);
    // The refresh token still works and gives a valid access token.
    const auto refreshed = api.post("/v1/auth/refresh", Json{{"refresh", account.refresh}});
    ASSERT_EQ(refreshed.code(), 0);
    // The clock is still two hours ahead, so the new token must have been issued by the server's
    // moved clock to be accepted.
    EXPECT_EQ(api.get("/v1/me", refreshed.data()["access"].get<std::string>()).code(), 0);
}

TEST_F(AuthTest, PasswordChangeAndResetEndOtherSessions)
{
    const auto account = registerAccount(api, "phone-a");
    const auto other = login(api, account.phone, account.password, "phone-b");
    // Sends the change with the first device's token, which makes that session the one that should
    // survive.
    const auto change = [&](const std::string &oldPw, const std::string &newPw) {
        return api
            .post("/v1/me/password", Json{{"old_password", oldPw}, {"new_password", newPw}},
                  account.access)
            .code();
    };
    // The two refusals must change nothing, as the third call still gives the original password as
    // the old one.
    EXPECT_EQ(change("not-the-password", "new-password-1"), 10004);
    EXPECT_EQ(change(account.password, "short"), 10007);
    EXPECT_EQ(change(account.password, "new-password-1"), 0);
    // The session that made the change goes on, while the other device loses both its access and
    // its refresh token.
    EXPECT_EQ(api.get("/v1/me", account.access).code(), 0);
    EXPECT_EQ(api.get("/v1/me", other.access).code(), 10001);
    EXPECT_EQ(api.post("/v1/auth/refresh", Json{{"refresh", other.refresh}}).code(), 10008);
    login(api, account.phone, "new-password-1", "phone-b");

    // An unknown number gets a code too; only its holder learns there is no account.
    const auto stranger = nextPhone();
    const auto strangerCode = sendCode(api, stranger, 0, "/v1/auth/password/reset/send");
    // The guess could by chance be the real code. Then the answer is that no account exists
    // (10010), and otherwise that the code is wrong (10012).
    EXPECT_EQ(api.post("/v1/auth/password/reset",
                       Json{{"phone", stranger}, {"code", "000000"}, {"new_password", "pw-123456"}})
                  .code(),
              strangerCode == "000000" ? 10010 : 10012);
    EXPECT_EQ(
        api.post("/v1/auth/password/reset",
                 Json{{"phone", stranger}, {"code", strangerCode}, {"new_password", "pw-123456"}})
            .code(),
        10010);
    const auto code = sendCode(api, account.phone, 0, "/v1/auth/password/reset/send");
    // Tries a reset with the given code and password for the registered phone and returns the
    // answer code.
    const auto reset = [&](const std::string &c, const std::string &pw) {
        return api
            .post("/v1/auth/password/reset",
                  Json{{"phone", account.phone}, {"code", c}, {"new_password", pw}})
            .code();
    };
    EXPECT_EQ(reset(code == "123456" ? "654321" : "123456", "reset-password-1"), 10012);
    // A password that is too short does not use up the code, as the next call succeeds with the
    // same one.
    EXPECT_EQ(reset(code, "tiny"), 10007);
    EXPECT_EQ(reset(code, "reset-password-1"), 0);
    EXPECT_EQ(reset(code, "reset-password-2"), 10012); // a code works once
    // Unlike a password change, a reset also ends the session that had survived until now. It is
    // made without a token, so there is no current session to spare.
    EXPECT_EQ(api.get("/v1/me", account.access).code(), 10001);
    login(api, account.phone, "reset-password-1", "phone-c");
}

TEST_F(AuthTest, ProfilePrivacyAndAvatar)
{
    const auto account = registerAccount(api);
    const auto other = registerAccount(api);
    auto answer = api.put("/v1/me/profile", Json{{"nickname", "小王"}}, account.access);
    ASSERT_EQ(answer.code(), 0);
    EXPECT_EQ(answer.data()["user"]["nickname"], "小王");
    // A value of the wrong JSON type is refused and not converted, and so is a nickname of 33
    // characters.
    EXPECT_EQ(api.put("/v1/me/profile", Json{{"nickname", 5}}, account.access).code(), 40001);
    EXPECT_EQ(
        api.put("/v1/me/profile", Json{{"nickname", std::string(33, 'n')}}, account.access).code(),
        40001);

    EXPECT_EQ(api.get("/v1/me/privacy", account.access).data()["searchable_by_phone"], true);
    EXPECT_EQ(
        api.put("/v1/me/privacy", Json{{"searchable_by_phone", false}}, account.access).code(), 0);
    EXPECT_EQ(api.get("/v1/me/privacy", account.access).data()["searchable_by_phone"], false);
    // The text "true" does not pass for the boolean.
    EXPECT_EQ(
        api.put("/v1/me/privacy", Json{{"searchable_by_phone", "true"}}, account.access).code(),
        40001);

    // Only an image of one's own becomes the avatar.
    const auto upload =
        api.raw("POST", "/v1/media?kind=image", pngBytes(64),
                {{"Authorization", "Bearer " + QByteArray::fromStdString(other.access)},
                 {"Content-Type", "image/png"}});
    const auto foreign = upload.body["data"]["id"].get<std::string>();
    // The same file is refused for one account and accepted for the one that uploaded it, so the
    // refusal is about ownership and not about the image.
    EXPECT_EQ(api.put("/v1/me/avatar", Json{{"file_id", foreign}}, account.access).code(), 40001);
    EXPECT_EQ(api.put("/v1/me/avatar", Json{{"file_id", foreign}}, other.access)
                  .data()["user"]["avatar_file_id"],
              foreign);
    EXPECT_EQ(api.put("/v1/me/avatar", Json{{"file_id", ""}}, other.access).code(), 0);
}

TEST_F(AuthTest, MalformedRequestsAreRefused)
{
    const QList<QPair<QByteArray, QByteArray>> json{{"Content-Type", "application/json"}};
    // Broken JSON, JSON that is not an object and a field of the wrong type all get the same code.
    EXPECT_EQ(api.raw("POST", "/v1/auth/login", "not json", json).code(), 40001);
    EXPECT_EQ(api.raw("POST", "/v1/auth/login", "[1,2]", json).code(), 40001);
    EXPECT_EQ(api.post("/v1/auth/login", Json{{"account", 5}}).code(), 40001);
    // JSON is read only from bodies that say they are JSON.
    const auto body =
        Json{{"account", "99999"}, {"password", "password-1"}, {"device", device("d")}}.dump();
    const auto plain = api.raw("POST", "/v1/auth/login", QByteArray::fromStdString(body),
                               {{"Content-Type", "text/plain"}});
    EXPECT_EQ(plain.code(), 41501);
    EXPECT_EQ(plain.status, 415);
    EXPECT_EQ(api.raw("POST", "/v1/auth/login", QByteArray::fromStdString(body), {}).code(), 41501);
    // The content type is compared without regard to case, and a charset after it does no harm.
    EXPECT_EQ(api.raw("POST", "/v1/auth/login", QByteArray::fromStdString(body),
                      {{"Content-Type", "Application/JSON; charset=utf-8"}})
                  .code(),
              10004);
    // Bodies past 64 KiB are refused before they are read in full.
    const auto big = api.raw("POST", "/v1/auth/login", QByteArray(200 * 1024, ' '), json);
    EXPECT_EQ(big.code(), 41301);
    EXPECT_EQ(big.status, 413);
    // The server goes on answering after the refused bodies.
    EXPECT_EQ(api.get("/v1/ping").code(), 0);
}

// Requests at the same moment through two servers on one database: registrations each get
// their own number, and a refresh token sent several times at once is exchanged once (the
// others answer with the same pair, as for a resend) and the session lives on.
TEST_F(AuthTest, TwoServersAtOnceRegisterAndRefreshAsOne)
{
    if (server->database().isEmpty())
        GTEST_SKIP() << "two servers share a PostgreSQL database; the SQLite variant runs one";
    // Starts a second server process from the first one's settings, so that both work on the same
    // database.
    ServerProcess second(*server, {});
    ASSERT_TRUE(second.isRunning()) << second.output().toStdString();
    const QString nodes[] = {server->baseUrl(), second.baseUrl()};

    std::vector<ParallelCall> registrations;
    // The codes are fetched one after the other through the first server, so that only the
    // registrations themselves run at the same time. Even entries go to the first node and odd
    // ones to the second, four each.
    for (int i = 0; i < 8; ++i) {
        const auto phone = nextPhone();
        const auto sent = api.post("/v1/auth/register/send", Json{{"phone", phone}});
        ASSERT_EQ(sent.code(), 0) << sent.raw.toStdString();
        registrations.push_back({nodes[i % 2],
                                 "POST",
                                 "/v1/auth/register",
                                 Json{{"account", phone},
                                      {"password", "password-123"},
                                      {"code", sent.data()["dev_code"]},
                                      {"device", device("racer")}},
                                 {}});
    }
    // A set keeps equal numbers once, so fewer than eight entries would mean that two accounts
    // share a number.
    std::set<std::int64_t> numbers;
    for (const auto &answer : callAllAtOnce(registrations)) {
        ASSERT_EQ(answer.code(), 0) << answer.raw.toStdString();
        numbers.insert(answer.data()["user"]["wexa_no"].get<std::int64_t>());
    }
    EXPECT_EQ(numbers.size(), registrations.size()) << "two accounts got one number";

    const auto account = registerAccount(api);
    // Four copies of one refresh token, two for each node, so the nodes have to agree through the
    // database about who exchanges it.
    std::vector<ParallelCall> refreshes;
    for (int i = 0; i < 4; ++i)
        refreshes.push_back(
            {nodes[i % 2], "POST", "/v1/auth/refresh", Json{{"refresh", account.refresh}}, {}});
    std::set<std::string> successors;
    for (const auto &answer : callAllAtOnce(refreshes)) {
        ASSERT_EQ(answer.code(), 0) << answer.raw.toStdString();
        successors.insert(answer.data()["refresh"].get<std::string>());
    }
    ASSERT_EQ(successors.size(), 1u) << "one token exchanged for several pairs";
    // Had one of the copies been taken for a reused token, the session would be over and this
    // exchange would fail. The check on the set's size above also makes sure that there is an
    // element to read.
    const auto next = api.post("/v1/auth/refresh", Json{{"refresh", *successors.begin()}});
    EXPECT_EQ(next.code(), 0) << "the session ended: " << next.raw.toStdString();
}

// The database ends the server's connection (restart, fail-over): at most the request that
// meets the broken connection fails, the next ones are served on a new one.
TEST_F(AuthTest, ADroppedDatabaseConnectionIsOpenedAgain)
{
    // Null means that the tests run without PostgreSQL.
    auto *postgres = wexa::testing::PostgresServer::forTests();
    if (!postgres)
        GTEST_SKIP() << "the SQLite variant has no connection to lose";
    const auto account = registerAccount(api);
    // At least one connection must really have been cut, or the requests below would prove
    // nothing.
    ASSERT_GE(postgres->dropConnections(server->database()), 1);
    // Both results are allowed, since the server may notice the loss before this request or
    // through it.
    const int first = api.get("/v1/me", account.access).code();
    EXPECT_TRUE(first == 0 || first == 50000) << first;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(api.get("/v1/me", account.access).code(), 0) << "still on the lost connection";
    // A registration also writes to the database, so the new connection is shown to serve more
    // than reads.
    EXPECT_FALSE(registerAccount(api).id.empty());
}

TEST(AuthProduction, WithoutDevelopmentModeCodesAreRefused)
{
    // Declared before the process so that it is destroyed after it, and the data directory is not
    // removed under a running server.
    QTemporaryDir dir;
    const auto port = wexa::testing::freePort();
    QProcess process;
    process.start(wexa::testing::ServerProcess::program(),
                  QStringList{"--data-dir", dir.path(), "--port", QString::number(port)});
    ASSERT_TRUE(process.waitForStarted());
    Api api(QStringLiteral("http://127.0.0.1:%1").arg(port));
    int code = -1;
    // Asks until the server answers, but stops early when the process has exited, so a failed
    // start is reported at once and not after 30 seconds.
    wexa::testing::waitUntil(
        [&] {
            code = api.get("/v1/ping").code();
            return code == 0 || process.state() != QProcess::Running;
        },
        30000);
    ASSERT_EQ(code, 0) << process.readAll().toStdString();
    EXPECT_EQ(api.post("/v1/auth/register/send", Json{{"phone", nextPhone()}}).code(), 10013);
    // Outside development mode the clock endpoint answers like a path that does not exist.
    EXPECT_EQ(api.post("/v1/dev/clock", Json{{"offset_ms", 1}}).code(), 40401);
    process.terminate();
    // The server must also end when asked to, within the default waiting time.
    EXPECT_TRUE(process.waitForFinished());
}

} // namespace
