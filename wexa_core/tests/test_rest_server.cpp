// Friend, block, profile, group, sync and admin calls against a real wexa-server.
#include "rest_client.h"
#include "run_task.h"
#include "server_process.h"
#include "ws_client.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace wexa;
using wexa::testing::runTask;
using wexa::testing::ServerProcess;
using wexa::testing::waitUntil;

namespace
{

// A snapshot taken at sign-up. Nothing keeps it in step with the server, so a test that changes
// the password or logs in again must store the new value itself.
struct User {
    QString phone;
    QString password;
    QString token;
    QString id;
    qint64 no = 0;
};

// The code of the ApiException a call ends with; 0 when it succeeds.
int apiCode(const std::function<void()> &call)
{
    // Only ApiException is turned into a code. Other exceptions pass through and fail the test, so
    // they cannot be mistaken for the refusal that a check for a non-zero code expects.
    try {
        call();
    } catch (const ApiException &e) {
        return e.code;
    }
    return 0;
}

// One server process serves all tests of the suite, while each test gets its own client. Accounts
// and groups therefore outlive the test that made them, so tests sign up their own users and check
// only those.
class RestServer : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = new ServerProcess; }
    static void TearDownTestSuite()
    {
        delete server;
        // Cleared so that the pointer does not dangle between two runs of the suite in one
        // process.
        server = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start; its output goes into the message.
        ASSERT_TRUE(server->isRunning()) << server->output().toStdString();
        rest = std::make_unique<RestClient>(server->baseUrl());
    }

    // A new account through the SMS code flow, with a nickname.
    User signUp(const QString &nickname) { return signUp(*rest, nickname); }

    // Takes the client as a parameter and is static, so a test with a server of its own can
    // register accounts there. The order is fixed: the code must be requested before the
    // registration that uses it, and the nickname needs the token that registration returns.
    static User signUp(RestClient &rest, const QString &nickname)
    {
        User user;
        // The counter is padded to four digits, so 7 ends the number in 0007. Each call raises it
        // first, which keeps phone numbers, passwords and device ids distinct.
        user.phone = QStringLiteral("1390000%1").arg(++accounts, 4, 10, QLatin1Char('0'));
        user.password = QStringLiteral("password-%1").arg(accounts);
        const Json sent = runTask(rest.sendRegisterCode(user.phone));
        // The server hands the code back in its answer, so the flow needs no real SMS.
        const QString code = json::optString(sent, "dev_code");
        // The device id is derived from the phone number, so login() and the WebSocket test can
        // rebuild the same id without storing it.
        const DeviceInfo device{"device-" + user.phone, "windows", "test"};
        const AuthData auth =
            runTask(rest.registerAccount(user.phone, user.password, code, device));
        user.token = auth.access;
        user.id = auth.user.id;
        user.no = auth.user.wexaNo;
        runTask(rest.updateNickname(user.token, nickname));
        return user;
    }

    AuthData login(const User &user) { return login(*rest, user); }

    // Uses the same device values as signUp, so it counts as the same device logging in again. It
    // takes the password from user, which is why a stale one there makes the login fail.
    static AuthData login(RestClient &rest, const User &user)
    {
        return runTask(rest.login(user.phone, user.password,
                                  DeviceInfo{"device-" + user.phone, "windows", "test"}));
    }

    // Needs both sides: one sends the request and the other accepts it. The sender does not use
    // the request id, so it is looked up in the recipient's list by the sender's number.
    void befriend(const User &from, const User &to)
    {
        runTask(rest->sendFriendRequest(from.token, to.no, "你好"));
        const auto requests = runTask(rest->friendRequests(to.token));
        const auto it =
            std::find_if(requests.begin(), requests.end(),
                         [&](const FriendRequestDto &r) { return r.fromWexaNo == from.no; });
        // Guards the dereference of it below. ASSERT returns from this helper only, so the calling
        // test goes on after a failure here.
        ASSERT_NE(it, requests.end());
        runTask(rest->respondFriendRequest(to.token, it->id, true));
    }

    // Sorted, so that comparing members does not depend on the order in which the server lists
    // them.
    static QStringList memberIds(const ConversationDto &c)
    {
        QStringList ids;
        for (const auto &m : c.members)
            ids << m.userId;
        return sorted(ids);
    }

    // Takes the list by value and sorts that copy, which also lets a braced list be passed
    // directly.
    static QStringList sorted(QStringList ids)
    {
        ids.sort();
        return ids;
    }

    // Returns a copy, so the result stays valid when the list passed in was a temporary. nullopt
    // lets a test check that a conversation is gone.
    static std::optional<ConversationDto> find(const QList<ConversationDto> &list,
                                               const QString &id)
    {
        for (const auto &c : list) {
            if (c.id == id)
                return c;
        }
        return std::nullopt;
    }

    static inline ServerProcess *server = nullptr;
    // Shared by all tests and not reset between them, because accounts stay on the shared server
    // and a reused phone number would collide.
    static inline int accounts = 0;
    std::unique_ptr<RestClient> rest;
};

// Follows one friendship through request, acceptance, remark and removal, then sends a request the
// other way and has it rejected. After each step the lists are read again, since the calls that
// change them are not checked by their own result.
TEST_F(RestServer, FriendRequestsRemarksAndRemoval)
{
    const User a = signUp("阿甲");
    const User b = signUp("阿乙");

    runTask(rest->sendFriendRequest(a.token, b.no, "我是阿甲"));
    auto requests = runTask(rest->friendRequests(b.token));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].fromWexaNo, a.no);
    EXPECT_EQ(requests[0].message, "我是阿甲");
    EXPECT_EQ(requests[0].fromNickname, "阿甲");
    EXPECT_TRUE(runTask(rest->friendRequests(a.token)).isEmpty())
        << "only requests addressed to me";

    runTask(rest->respondFriendRequest(b.token, requests[0].id, true));
    // Answering a request takes it off the list, whether it was accepted, as here, or rejected, as
    // below.
    EXPECT_TRUE(runTask(rest->friendRequests(b.token)).isEmpty());
    auto friends = runTask(rest->friends(a.token));
    ASSERT_EQ(friends.size(), 1);
    EXPECT_EQ(friends[0].userId, b.id);
    EXPECT_EQ(friends[0].wexaNo, b.no);
    EXPECT_EQ(friends[0].displayName(), "阿乙");
    EXPECT_TRUE(friends[0].createdAt.has_value());
    ASSERT_EQ(runTask(rest->friends(b.token)).size(), 1);

    runTask(rest->setFriendRemark(a.token, b.id, "老同学"));
    // A remark takes precedence over the nickname in displayName(). value(0) gives a default
    // object for an empty list, so a missing friend shows as a mismatch instead of an index out of
    // range.
    EXPECT_EQ(runTask(rest->friends(a.token)).value(0).displayName(), "老同学");
    EXPECT_EQ(runTask(rest->friends(b.token)).value(0).displayName(), "阿甲") << "remarks are own";

    runTask(rest->removeFriend(a.token, b.id));
    EXPECT_TRUE(runTask(rest->friends(a.token)).isEmpty());

    // A rejected request makes no friendship and is gone.
    runTask(rest->sendFriendRequest(b.token, a.no, ""));
    requests = runTask(rest->friendRequests(a.token));
    ASSERT_EQ(requests.size(), 1);
    runTask(rest->respondFriendRequest(a.token, requests[0].id, false));
    EXPECT_TRUE(runTask(rest->friendRequests(a.token)).isEmpty());
    EXPECT_TRUE(runTask(rest->friends(a.token)).isEmpty());
    // requests still holds the list read before the rejection, so this answers the same request a
    // second time, which the server must refuse.
    EXPECT_NE(apiCode([&] { runTask(rest->respondFriendRequest(a.token, requests[0].id, true)); }),
              0);
}

TEST_F(RestServer, BlocksPrivacyAndUserLookup)
{
    const User a = signUp("阿丙");
    const User b = signUp("阿丁");

    // The block is set by a, and it is b's request to a that must then fail. The same request goes
    // through after unblocking, which shows that the block was the cause.
    runTask(rest->blockUser(a.token, b.id));
    auto blocks = runTask(rest->blocks(a.token));
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].userId, b.id);
    EXPECT_EQ(blocks[0].displayName(), "阿丁");
    EXPECT_NE(apiCode([&] { runTask(rest->sendFriendRequest(b.token, a.no, "hi")); }), 0);
    runTask(rest->unblockUser(a.token, b.id));
    EXPECT_TRUE(runTask(rest->blocks(a.token)).isEmpty());
    // Has no check of its own: a refusal would throw and fail the test.
    runTask(rest->sendFriendRequest(b.token, a.no, "hi"));

    runTask(rest->setPhoneSearchable(a.token, true));
    EXPECT_TRUE(runTask(rest->phoneSearchable(a.token)));
    // The same search by b must find a while the setting is on and fail once it is off; only a's
    // own setting changes in between.
    EXPECT_EQ(runTask(rest->searchUser(b.token, a.phone)).id, a.id);
    runTask(rest->setPhoneSearchable(a.token, false));
    EXPECT_FALSE(runTask(rest->phoneSearchable(a.token)));
    EXPECT_NE(apiCode([&] { runTask(rest->searchUser(b.token, a.phone)); }), 0);

    // By account number; the spaces travel form-encoded and the server trims them.
    EXPECT_EQ(runTask(rest->searchUser(b.token, " " + QString::number(a.no) + " ")).id, a.id);
    const UserInfo found = runTask(rest->lookupByWexaNo(b.token, a.no));
    EXPECT_EQ(found.id, a.id);
    EXPECT_EQ(found.nickname, "阿丙");
    // An unknown number must end in an error, not in an empty record.
    EXPECT_NE(apiCode([&] { runTask(rest->lookupByWexaNo(b.token, 999999999)); }), 0);
}

TEST_F(RestServer, OwnProfileAndPassword)
{
    User a = signUp("阿戊");
    const UserInfo renamed = runTask(rest->updateNickname(a.token, "新名字"));
    EXPECT_EQ(renamed.id, a.id);
    EXPECT_EQ(renamed.nickname, "新名字");
    // An empty file id is accepted and leaves the account without an avatar.
    EXPECT_EQ(runTask(rest->setAvatar(a.token, "")).avatarFileId, "");

    runTask(rest->changePassword(a.token, a.password, "another-password"));
    // At this point a still holds the old password, so the login must fail. The new one is stored
    // only on the next line; swapping the two would make this check wrong.
    EXPECT_NE(apiCode([&] { login(a); }), 0);
    a.password = "another-password";
    EXPECT_EQ(login(a).user.nickname, "新名字");
}

// Takes a group from creation to its end with three users: a owns it, b is a member from the
// start, and c joins by invitation. group is overwritten with each answer, so the checks see the
// state the server returned, not a local guess.
TEST_F(RestServer, GroupLifecycle)
{
    const User a = signUp("群主");
    const User b = signUp("成员");
    const User c = signUp("新人");

    // Lists only b; the creator is not named here, yet must appear among the members below.
    const QStringList initial{b.id};
    ConversationDto group = runTask(rest->createGroup(a.token, "周末", initial));
    EXPECT_EQ(group.type, "group");
    EXPECT_EQ(group.ownerId, a.id);
    EXPECT_EQ(group.name, "周末");
    EXPECT_EQ(memberIds(group), sorted({a.id, b.id}));

    const QString token = runTask(rest->groupInvite(a.token, group.id));
    EXPECT_FALSE(token.isEmpty());
    group = runTask(rest->joinGroup(c.token, token));
    EXPECT_EQ(memberIds(group), sorted({a.id, b.id, c.id}));

    group = runTask(rest->updateGroup(a.token, group.id, QStringLiteral("周末爬山")));
    EXPECT_EQ(group.name, "周末爬山");
    // nullopt for the name means "leave it", so only the announcement is sent as a change. The
    // call after this gives neither and must leave both values as they are.
    group = runTask(rest->updateGroup(a.token, group.id, std::nullopt, QStringLiteral("八点集合")));
    EXPECT_EQ(group.name, "周末爬山") << "only the given keys change";
    EXPECT_EQ(group.announcement, "八点集合");
    group = runTask(rest->updateGroup(a.token, group.id));
    EXPECT_EQ(group.name, "周末爬山");
    EXPECT_EQ(group.announcement, "八点集合");
    // b belongs to the group but does not own it, so membership alone must not be enough to rename
    // it.
    EXPECT_NE(apiCode([&] { runTask(rest->updateGroup(b.token, group.id, QStringLiteral("x"))); }),
              0);

    const QStringList none;
    const QStringList removed{c.id};
    // The third argument lists users to add, the fourth those to remove.
    group = runTask(rest->updateGroupMembers(a.token, group.id, none, removed));
    EXPECT_EQ(memberIds(group), sorted({a.id, b.id}));
    // Being removed also takes the group out of c's own conversation list, while b still sees it
    // under its new name.
    EXPECT_FALSE(find(runTask(rest->conversations(c.token)), group.id));
    const auto listed = find(runTask(rest->conversations(b.token)), group.id);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->name, "周末爬山");

    runTask(rest->leaveGroup(b.token, group.id));
    EXPECT_FALSE(find(runTask(rest->conversations(b.token)), group.id));
    runTask(rest->dissolveGroup(a.token, group.id));
    EXPECT_FALSE(find(runTask(rest->conversations(a.token)), group.id));
    // Once dissolved, the group is closed even to its owner.
    EXPECT_NE(apiCode([&] { runTask(rest->groupInvite(a.token, group.id)); }), 0);
}

// Messages are sent by a over the WebSocket and read back by b over REST, so both paths must agree
// on ids, order and sequence numbers.
TEST_F(RestServer, SyncReadsSentMessagesInPages)
{
    const User a = signUp("发送者");
    const User b = signUp("接收者");
    const User outsider = signUp("路人");
    befriend(a, b);
    const ConversationDto direct = runTask(rest->createDirect(a.token, b.id));
    EXPECT_EQ(direct.type, "direct");
    EXPECT_EQ(memberIds(direct), sorted({a.id, b.id}));

    const QString token = a.token;
    // The device id has the same form as in signUp, so the channel belongs to the device that a
    // registered with.
    WsClient channel(QStringLiteral("device-") + a.phone, QUrl(server->wsUrl()),
                     [token]() -> QCoro::Task<QString> { co_return token; });
    channel.start();
    // Sending must wait for the ready state; the ASSERT ends the test if that is not reached in
    // time.
    ASSERT_TRUE(waitUntil([&] { return channel.state() == WsState::ready; }, 30000));
    QList<qint64> seqs;
    for (int i = 1; i <= 3; ++i) {
        // Each acknowledgement is awaited before the next message goes out, so the sending order
        // is certain. The numbers are taken from the acknowledgements and not assumed to be 1, 2,
        // 3.
        const auto ack =
            runTask(channel.sendMessage(direct.id, QStringLiteral("cm-%1").arg(i), 1,
                                        QStringLiteral(R"({"text":"第%1条"})").arg(i)));
        seqs << qint64(ack.seq());
    }
    runTask(channel.close());

    const auto page = runTask(rest->sync(b.token, direct.id, 0));
    ASSERT_EQ(page.size(), 3);
    // The page must run from oldest to newest: entry 0 is cm-1 with the first acknowledged number.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page[i].conversationId, direct.id);
        EXPECT_EQ(page[i].senderId, a.id);
        EXPECT_EQ(page[i].clientMsgId, QStringLiteral("cm-%1").arg(i + 1));
        EXPECT_EQ(page[i].seq, seqs[i]);
        EXPECT_EQ(page[i].type, 1);
        // The content is parsed before comparing, so spacing in the JSON does not matter; a
        // missing text would read as an empty string.
        EXPECT_EQ(Json::parse(page[i].content.toStdString()).value("text", ""),
                  QStringLiteral("第%1条").arg(i + 1).toStdString());
    }
    // The starting number is exclusive: after the second message only the third is left, and after
    // the third nothing is.
    EXPECT_EQ(runTask(rest->sync(b.token, direct.id, seqs[1])).size(), 1);
    EXPECT_TRUE(runTask(rest->sync(b.token, direct.id, seqs[2])).isEmpty());
    // Someone outside the conversation must get an error rather than an empty page.
    EXPECT_NE(apiCode([&] { runTask(rest->sync(outsider.token, direct.id, 0)); }), 0);

    const auto listed = find(runTask(rest->conversations(b.token)), direct.id);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->lastMsgSeq, seqs[2]);
    ASSERT_TRUE(listed->lastMessage);
    EXPECT_EQ(listed->lastMessage->msgId, page[2].msgId);
    EXPECT_EQ(listed->lastMessage->conversationId, direct.id);
    // The preview in a conversation list carries no sequence number of its own; the number to use
    // is lastMsgSeq on the conversation.
    EXPECT_EQ(listed->lastMessage->seq, 0);

    runTask(rest->reportMessage(b.token, direct.id, page[0].msgId, "广告"));
}

// On a server of its own: the first account (number 1) is the founder, the one administrator
// who may also change roles.
TEST_F(RestServer, AdministratorsManageAccounts)
{
    ServerProcess own;
    ASSERT_TRUE(own.isRunning()) << own.output().toStdString();
    RestClient api(own.baseUrl());
    const User root = signUp(api, "管理员");
    // The role checks below rely on root being the founder, so the test stops here if another
    // account took number 1.
    ASSERT_EQ(root.no, 1);
    User target = signUp(api, "普通用户");
    // Run before any promotion, to show that an ordinary token is refused.
    EXPECT_NE(apiCode([&] { runTask(api.adminUsers(target.token)); }), 0);

    QProcess makeAdmin;
    // Runs the server program a second time as a command on the same data directory, while the
    // server itself keeps running.
    makeAdmin.start(wexa::testing::ServerProcess::program(),
                    {"--data-dir", own.dataDir(), "make-admin", root.phone});
    ASSERT_TRUE(makeAdmin.waitForFinished(30000));
    ASSERT_EQ(makeAdmin.exitCode(), 0) << makeAdmin.readAllStandardError().toStdString();
    // Logs in again for a token issued after the change, since root.token dates from before root
    // was an administrator.
    const QString admin = login(api, root).access;

    const auto users = runTask(api.adminUsers(admin));
    EXPECT_TRUE(std::any_of(users.begin(), users.end(),
                            [&](const AdminUserDto &u) { return u.wexaNo == target.no; }));
    AdminUserDto account = runTask(api.adminUser(admin, target.no));
    EXPECT_EQ(account.status, 0);
    EXPECT_FALSE(account.isAdmin());

    // Freezing must show in two places: in the status of the returned record and in a refused
    // login. Unfreezing then has to undo both.
    account = runTask(api.adminAction(admin, target.no, "freeze"));
    EXPECT_NE(account.status, 0);
    EXPECT_NE(apiCode([&] { login(api, target); }), 0);
    account = runTask(api.adminAction(admin, target.no, "unfreeze"));
    EXPECT_EQ(account.status, 0);
    target.token = login(api, target).access;

    // The check reads the record returned by the action itself, so that record must already show
    // the new role.
    EXPECT_TRUE(runTask(api.adminAction(admin, target.no, "promote")).isAdmin());
    EXPECT_FALSE(runTask(api.adminAction(admin, target.no, "demote")).isAdmin());
    // An action word is one path segment: it cannot reach another endpoint.
    EXPECT_NE(apiCode([&] { runTask(api.adminAction(admin, target.no, "../../x")); }), 0);
}

} // namespace
