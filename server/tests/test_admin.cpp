// Administrators: the make-admin command, the console endpoints and their six actions.
#include "server_test_support.h"

#include "im/v1/auth.pb.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace wexa::servertest;
using wexa::testing::ServerProcess;

namespace
{

// Runs the administrator tests against one server shared by the whole suite. The suite set-up
// registers the first account and runs the make-admin command on it, and the tests then use that
// founder's token to act on accounts they register themselves. Accounts, roles and the server
// clock therefore carry over from one test to the next, so each test works on fresh accounts and
// puts the clock back if it moved it.
class AdminTest : public ::testing::Test
{
protected:
    // The order matters: the founder must be the first registration on this server to get number
    // 1, which the command line names. If the server did not start, founder stays null, and SetUp
    // fails each test before its body can use it.
    static void SetUpTestSuite()
    {
        server = new ServerProcess();
        if (!server->isRunning())
            return;
        // The first account is the founder (Wexa号 1); the command makes it an administrator.
        Api api(server->baseUrl());
        founder = new Account(registerAccount(api, "founder-pc"));
        QProcess command;
        // The command is a process of its own, started with the server's store arguments while the
        // server keeps running, so the running server has to notice the new role.
        command.start(wexa::testing::ServerProcess::program(), server->storeArgs() << "make-admin"
                                                                                   << "1");
        command.waitForFinished(30000);
        commandOutput = command.readAll().toStdString();
        commandExit = command.exitCode();
    }
    static void TearDownTestSuite()
    {
        delete founder;
        delete server;
        server = nullptr;
    }
    // A fatal failure here skips the test body. The api member is built earlier, in the fixture's
    // constructor, so the server pointer must be set even when the process did not start.
    void SetUp() override { ASSERT_TRUE(server->isRunning()) << server->output().toStdString(); }

    // Posts an empty object to the action named by the word, for example /v1/admin/users/7/freeze
    // for number 7. The word goes into the path as it is, so a test can also send one the server
    // does not know.
    HttpAnswer act(const Account &actor, std::int64_t wexaNo, const char *word)
    {
        return api.post(QStringLiteral("/v1/admin/users/%1/%2").arg(wexaNo).arg(word),
                        Json::object(), actor.access);
    }
    // Returns just the answer code, so a refusal is a result to compare and not a test failure. It
    // uses one fixed device id, whatever the account.
    int signIn(const Account &who)
    {
        return api
            .post("/v1/auth/login", Json{{"account", who.phone},
                                         {"password", who.password},
                                         {"device", device("other-pc")}})
            .code();
    }

    static ServerProcess *server;
    static Account *founder;
    static std::string commandOutput;
    static int commandExit;
    Api api{server->baseUrl()};
};
ServerProcess *AdminTest::server = nullptr;
Account *AdminTest::founder = nullptr;
std::string AdminTest::commandOutput;
int AdminTest::commandExit = -1;

TEST_F(AdminTest, MakeAdminCommandGrantsTheRole)
{
    EXPECT_EQ(commandExit, 0) << commandOutput;
    EXPECT_EQ(founder->wexaNo, 1);
    // The founder's token was issued before the command ran, so this also shows that the role
    // changes without a new sign-in.
    EXPECT_EQ(api.get("/v1/me", founder->access).data()["user"]["role"], "admin");
}

TEST_F(AdminTest, OnlyAdministratorsReachTheConsole)
{
    const auto user = registerAccount(api);
    // A signed-in user without the role gets 10009, while a request without a token gets 10001
    // below.
    EXPECT_EQ(api.get("/v1/admin/users?limit=100", user.access).code(), 10009);
    EXPECT_EQ(api.get("/v1/admin/users/1", user.access).code(), 10009);
    EXPECT_EQ(act(user, user.wexaNo, "promote").code(), 10009);
    EXPECT_EQ(api.get("/v1/admin/users?limit=100", "").code(), 10001);

    const auto list = api.get("/v1/admin/users?limit=100", founder->access);
    ASSERT_EQ(list.code(), 0);
    // A lower bound, because accounts of other tests may already be on the shared server.
    ASSERT_GE(list.data()["users"].size(), 2u);
    EXPECT_EQ(list.data()["users"][0]["wexa_no"], 1);
    EXPECT_EQ(list.data()["users"][0]["role"], "admin");
    EXPECT_EQ(list.data()["users"][0]["status"], 0);
    const auto one =
        api.get(QStringLiteral("/v1/admin/users/%1").arg(user.wexaNo), founder->access);
    EXPECT_EQ(one.data()["user"]["account"], user.phone);
    EXPECT_EQ(api.get("/v1/admin/users/99999999", founder->access).code(), 10005);
    EXPECT_EQ(act(*founder, user.wexaNo, "explode").code(), 40001);
}

TEST_F(AdminTest, FreezeKickAndDelete)
{
    const auto user = registerAccount(api);
    const auto laptop = login(api, user.phone, user.password, "laptop-pc");
    // Every device's channel ends, not only the first one found.
    Channel channel(server->wsUrl());
    ASSERT_TRUE(channel.authenticate(user.access));
    Channel other(server->wsUrl());
    ASSERT_TRUE(other.authenticate(laptop.access));

    auto frozen = act(*founder, user.wexaNo, "freeze");
    ASSERT_EQ(frozen.code(), 0);
    EXPECT_EQ(frozen.data()["user"]["status"], 1);
    for (Channel *each : {&channel, &other}) {
        // The kick frame must arrive before the connection ends, as it carries the reason to the
        // client.
        const auto kick = each->waitForType("kick");
        ASSERT_TRUE(kick);
        EXPECT_EQ(payloadOf<im::v1::Kick>(*kick).reason(), "frozen");
        EXPECT_TRUE(each->waitClosed());
    }
    EXPECT_EQ(signIn(user), 10008);
    // Freezing ends the sessions of both devices, so neither refresh token can bring one back.
    EXPECT_EQ(api.post("/v1/auth/refresh", Json{{"refresh", laptop.refresh}}).code(), 10008);
    EXPECT_EQ(api.post("/v1/auth/refresh", Json{{"refresh", user.refresh}}).code(), 10008);
    EXPECT_EQ(act(*founder, user.wexaNo, "unfreeze").data()["user"]["status"], 0);
    EXPECT_EQ(signIn(user), 0);

    // A new sign-in is needed here, because the freeze ended the earlier sessions and unfreezing
    // does not restore them.
    const auto again = login(api, user.phone, user.password, "third-pc");
    Channel second(server->wsUrl());
    ASSERT_TRUE(second.authenticate(again.access));
    ASSERT_EQ(act(*founder, user.wexaNo, "kick").code(), 0);
    const auto kicked = second.waitForType("kick");
    ASSERT_TRUE(kicked);
    EXPECT_EQ(payloadOf<im::v1::Kick>(*kicked).reason(), "kicked");
    // A kick ends the session as well as the channel, so the access token is refused before its
    // time is up.
    EXPECT_EQ(api.get("/v1/me", again.access).code(), 10001);

    ASSERT_EQ(act(*founder, user.wexaNo, "delete").code(), 0);
    EXPECT_EQ(signIn(user), 10004);
    // The console still finds the account, shown as deleted, and can no longer act on it.
    const auto gone =
        api.get(QStringLiteral("/v1/admin/users/%1").arg(user.wexaNo), founder->access);
    ASSERT_EQ(gone.code(), 0);
    EXPECT_EQ(gone.data()["user"]["status"], 3);
    EXPECT_EQ(gone.data()["user"]["account"], "");
    EXPECT_EQ(act(*founder, user.wexaNo, "unfreeze").code(), 10005);
    bool listed = false;
    const auto list = api.get("/v1/admin/users?limit=100", founder->access);
    // Both the number and the status must match in one row, as other accounts are in the list too.
    for (const auto &row : list.data()["users"])
        listed = listed || (row["wexa_no"] == user.wexaNo && row["status"] == 3);
    EXPECT_TRUE(listed);
    // The phone number is free again (a minute later, as the code limit wants).
    api.setClockOffset(61 * 1000);
    EXPECT_EQ(api.post("/v1/auth/register/send", Json{{"phone", user.phone}}).code(), 0);
    // The clock belongs to the shared server, so it has to return to real time for the tests that
    // follow.
    api.setClockOffset(0);
}

TEST_F(AdminTest, OnlyTheFounderManagesAdministrators)
{
    const auto deputy = registerAccount(api);
    const auto other = registerAccount(api);
    auto promoted = act(*founder, deputy.wexaNo, "promote");
    ASSERT_EQ(promoted.code(), 0);
    EXPECT_EQ(promoted.data()["user"]["role"], "admin");
    const auto deputyAgain = login(api, deputy.phone, deputy.password, "deputy-2");

    // A promoted administrator may not touch the founder, appoint others or act on a fellow
    // administrator, but may freeze a plain user, as the last of these calls shows. The refused
    // promotion must leave that user without the role for the freeze to pass.
    EXPECT_EQ(act(deputyAgain, 1, "freeze").code(), 10009);
    EXPECT_EQ(act(deputyAgain, other.wexaNo, "promote").code(), 10009);
    // Not even the founder can take the role from number 1.
    EXPECT_EQ(act(*founder, 1, "demote").code(), 10009);
    const auto third = registerAccount(api);
    ASSERT_EQ(act(*founder, third.wexaNo, "promote").code(), 0);
    EXPECT_EQ(act(deputyAgain, third.wexaNo, "freeze").code(), 10009);
    EXPECT_EQ(act(deputyAgain, other.wexaNo, "freeze").code(), 0);

    EXPECT_EQ(act(*founder, deputy.wexaNo, "demote").data()["user"]["role"], "user");
    // The answer is 10009 and not 10001: the deputy's token still counts as signed in, but the
    // role is gone at once.
    EXPECT_EQ(api.get("/v1/admin/users?limit=100", deputyAgain.access).code(), 10009);
}

} // namespace
