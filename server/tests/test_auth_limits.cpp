// Sign-in and code limits: per-address and per-account rates (10018), the lockout shared with
// password changes, parallel guesses, the refresh-token grace and development-mode binding.
#include "server_test_support.h"

#include "run_task.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <algorithm>

using namespace wexa::servertest;
using wexa::testing::ServerProcess;

namespace
{

// Starts server processes and checks over HTTP which code comes back as tries add up. The rate
// tests pass small values on the command line, so a handful of requests uses them up, while the
// fixture tests run a server with no extra options. Counters and sessions live in the server
// between calls, so the order of requests within a test is part of what is checked. The helper
// here builds the sign-in body, with the same device for every caller.
Json loginBody(const std::string &account, const std::string &password)
{
    return Json{{"account", account}, {"password", password}, {"device", device("d-1")}};
}

TEST(AuthLimits, EveryCodeRequestAndSignInCountsPerAddress)
{
    ServerProcess server({"--code-rate", "3", "--signin-rate", "4"});
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    Api api(server.baseUrl());
    const auto phone = nextPhone();
    // The rows share one server, so a row spends from what the earlier ones left. Of three code
    // requests allowed, the malformed number uses the second and the reset the third, so the
    // fourth gets 10018. Of four sign-ins the one for 99999 counts too, and the fifth gets 10018.
    // The sign-ins name different accounts, which leaves the address as what they have in common.
    struct Case {
        const char *what;
        QString path;
        Json body;
        int expect;
    } cases[] = {
        {"code for a new number", "/v1/auth/register/send", Json{{"phone", phone}}, 0},
        {"malformed number", "/v1/auth/register/send", Json{{"phone", "123"}}, 10007},
        {"same number again", "/v1/auth/password/reset/send", Json{{"phone", phone}}, 0},
        {"fourth code request", "/v1/auth/register/send", Json{{"phone", nextPhone()}}, 10018},
        {"sign-in 1", "/v1/auth/login", loginBody("13900000001", "password-1"), 10004},
        {"sign-in 2", "/v1/auth/login", loginBody("13900000002", "password-1"), 10004},
        {"sign-in 3", "/v1/auth/login", loginBody("99999", "password-1"), 10004},
        {"sign-in 4", "/v1/auth/login", loginBody("13900000003", "password-1"), 10004},
        {"fifth sign-in", "/v1/auth/login", loginBody("13900000004", "password-1"), 10018},
        {"registration after it", "/v1/auth/register",
         Json{{"account", phone},
              {"password", "password-1"},
              {"code", "123456"},
              {"device", device("d")}},
         10018},
    };
    for (const auto &c : cases) {
        const auto answer = api.post(c.path, c.body);
        EXPECT_EQ(answer.code(), c.expect) << c.what << ": " << answer.raw.toStdString();
        if (c.expect == 10018) {
            EXPECT_EQ(answer.status, 429) << c.what;
        }
    }
    // Both rates are used up by now, so this shows that an ordinary request from the same address
    // still gets through.
    EXPECT_EQ(api.get("/v1/ping").code(), 0);
}

TEST(AuthLimits, SignInsPerAccount)
{
    ServerProcess server({"--signin-account-rate", "3"});
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    Api api(server.baseUrl());
    const auto target = registerAccount(api);
    const auto other = registerAccount(api);
    const auto number = std::to_string(target.wexaNo);
    // Three wrong guesses stay below the five that bring the lockout in the tests further down, so
    // the expected code is 10018 and not 10002. Counted apart, the phone would stand at 2 and the
    // number at 1, and the fourth try would pass; counted together they make 3, and even the right
    // password is refused.
    EXPECT_EQ(api.post("/v1/auth/login", loginBody(target.phone, "wrong-pass-1")).code(), 10004);
    EXPECT_EQ(api.post("/v1/auth/login", loginBody(number, "wrong-pass-2")).code(), 10004);
    EXPECT_EQ(api.post("/v1/auth/login", loginBody(target.phone, "wrong-pass-3")).code(), 10004);
    // The phone and the Wexa号 are one account.
    EXPECT_EQ(api.post("/v1/auth/login", loginBody(number, target.password)).code(), 10018);
    // This comes from the same address, so a success rules out that the address was what got
    // blocked.
    EXPECT_EQ(api.post("/v1/auth/login", loginBody(other.phone, other.password)).code(), 0);
}

class AuthLimitsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.isRunning()) << server.output().toStdString(); }
    ServerProcess server;
    // Must stay below server: members are built in declaration order, and this one reads the
    // server's base URL. Both are made anew for each test, so no count carries over from one to
    // the next.
    Api api{server.baseUrl()};
};

TEST_F(AuthLimitsTest, WrongOldPasswordsCountTowardsTheLockout)
{
    const auto account = registerAccount(api);
    const auto change = [&](const std::string &old) {
        return api
            .post("/v1/me/password", Json{{"old_password", old}, {"new_password", "new-pass-1"}},
                  account.access)
            .code();
    };
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(change("guess-" + std::to_string(i)), 10004) << i;
    // The fifth wrong password is itself answered with the lock code, not only the try after it.
    EXPECT_EQ(change("guess-5"), 10002);
    EXPECT_EQ(change(account.password), 10002) << "the lock held";
    EXPECT_EQ(api.post("/v1/auth/login", loginBody(account.phone, account.password)).code(), 10002);
}

TEST_F(AuthLimitsTest, ParallelGuessesCannotPassTheLockout)
{
    const auto account = registerAccount(api);
    QNetworkAccessManager manager;
    std::vector<QNetworkReply *> replies;
    // Each post returns at once, so the guesses overlap at the server instead of waiting for one
    // another. Their replies can finish only while Qt events are handled, which happens in the
    // wait below.
    for (int i = 0; i < 12; ++i) {
        QNetworkRequest request(QUrl(server.baseUrl() + "/v1/auth/login"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        replies.push_back(manager.post(
            request, QByteArray::fromStdString(
                         loginBody(account.phone, "parallel-guess-" + std::to_string(i)).dump())));
    }
    ASSERT_TRUE(wexa::testing::waitUntil(
        [&] {
            return std::all_of(replies.begin(), replies.end(),
                               [](QNetworkReply *r) { return r->isFinished(); });
        },
        60000));
    int wrong = 0;
    for (auto *reply : replies) {
        const auto code =
            Json::parse(reply->readAll().toStdString(), nullptr, false).value("code", -1);
        EXPECT_TRUE(code == 10004 || code == 10002 || code == 10018) << code;
        wrong += code == 10004;
        reply->deleteLater();
    }
    // One after another, four guesses get 10004 and the fifth gets 10002, so four is the most that
    // may be answered as wrong, however the requests interleave. 10018 is accepted above because a
    // rate may stop some of them first.
    EXPECT_LE(wrong, 4) << "more guesses were checked than the lockout allows";
    // Guesses that were merely rate limited would not be enough here: the right password has to
    // meet the lock itself.
    EXPECT_EQ(api.post("/v1/auth/login", loginBody(account.phone, account.password)).code(), 10002);
}

TEST_F(AuthLimitsTest, ARotatedRefreshTokenHasAShortGrace)
{
    const auto refresh = [&](const std::string &token) {
        return api.post("/v1/auth/refresh", Json{{"refresh", token}});
    };
    // A client killed before it stored the new pair gets the same pair again.
    const auto account = registerAccount(api);
    const auto first = refresh(account.refresh);
    ASSERT_EQ(first.code(), 0);
    const auto again = refresh(account.refresh);
    ASSERT_EQ(again.code(), 0);
    EXPECT_EQ(again.data()["refresh"], first.data()["refresh"]);
    EXPECT_EQ(again.data()["access"], first.data()["access"]);
    // Once the new token is used, the old one is a stolen copy: the session ends.
    const auto next = refresh(first.data()["refresh"].get<std::string>());
    ASSERT_EQ(next.code(), 0);
    EXPECT_EQ(refresh(account.refresh).code(), 10008);
    // The access token tried is the newest one, just issued by next, so 10001 means that the whole
    // session is gone and not that an old token ran out.
    EXPECT_EQ(api.get("/v1/me", next.data()["access"].get<std::string>()).code(), 10001);

    // Outside the grace period reuse ends the session too.
    const auto later = registerAccount(api);
    const auto rotated = refresh(later.refresh);
    ASSERT_EQ(rotated.code(), 0);
    // The new token in rotated is left unused, so only the time passed separates this case from
    // the accepted repeat above. Moving the clock replaces a real wait.
    api.setClockOffset(61 * 1000);
    EXPECT_EQ(refresh(later.refresh).code(), 10008);
    EXPECT_EQ(api.get("/v1/me", rotated.data()["access"].get<std::string>()).code(), 10001);
    api.setClockOffset(0);
}

TEST(AuthLimits, DevelopmentModeRefusesANonLoopbackAddress)
{
    ServerProcess server({"--bind", "0.0.0.0"}, 5000);
    EXPECT_FALSE(server.isRunning());
    // Looking for the word in the output tells this refusal apart from a start that failed for
    // another reason, such as a port already in use.
    EXPECT_TRUE(server.output().contains("loopback")) << server.output().toStdString();
}

} // namespace
