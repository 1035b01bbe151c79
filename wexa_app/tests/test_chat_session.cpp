// Session lifecycle: stored session values, tokens, authLost, preferences, profile, media
// cache and the conversation operations of the social Part.
#include "tcp_relay.h"
#include "test_chat_fixture.h"

#include "http_fixture.h"

#include <QFile>

using namespace wexa;
using namespace wexa::testing;

namespace
{

// Adds nothing to the base fixture; the separate name puts these tests in a suite of their own,
// which can be filtered by name.
class ChatSession : public ChatServiceTest
{
};

// Reads the store and not the service's memory, so it shows what a restart would find. "<absent>"
// tells a missing key from a stored empty string, which is what logout leaves behind for the
// refresh token.
QString meta(TestClient &client, const char *key)
{
    return runTask(client.dao().metaValue(key)).value_or("<absent>");
}

// Compares the stored values with what registration returned. The avatar id is stored as an empty
// string although the user has none, so the key exists.
TEST_F(ChatSession, OpenStoresTheSessionAndLogoutForgetsIt)
{
    const TestUser alice = registerUser("Alice");
    auto a = openClient(alice, alice.auth);
    EXPECT_EQ(meta(*a, "auth.refresh"), alice.auth.refresh);
    EXPECT_EQ(meta(*a, "auth.user_id"), alice.auth.user.id);
    EXPECT_EQ(meta(*a, "auth.wexa_no"), QString::number(alice.auth.user.wexaNo));
    EXPECT_EQ(meta(*a, "auth.account"), alice.phone);
    EXPECT_EQ(meta(*a, "auth.role"), "user");
    EXPECT_EQ(meta(*a, "auth.nickname"), "Alice");
    EXPECT_EQ(meta(*a, "auth.avatar_file_id"), "");

    // Copied before the logout, because the session's own token is emptied by it and the server is
    // asked about the old value below.
    const QString refresh = (*a)->session().refreshToken;
    runTask((*a)->logout());
    EXPECT_EQ(meta(*a, "auth.refresh"), "");
    // Checked without waiting: the socket must already be closed when logout() finishes.
    EXPECT_EQ((*a)->ws().state(), WsState::closed);
    // The server forgot the refresh token too.
    RestClient rest(server->baseUrl());
    EXPECT_THROW(runTask(rest.refresh(refresh)), ApiException);
}

// Goes through both outcomes of a refresh with one client: first accepted, then refused after the
// token was revoked behind the service's back.
TEST_F(ChatSession, ARejectedRefreshTokenSetsAuthLostAndForgetsIt)
{
    // Short-lived access tokens make ensureFreshToken refresh at once.
    ServerProcess shortTokens({"--access-ttl", "600"});
    ASSERT_TRUE(shortTokens.isRunning()) << shortTokens.output().toStdString();
    auto *saved = server;
    // The fixture's server pointer is turned to the local server while the user is registered and
    // the client opened, then put back, since shortTokens ends with this test.
    server = &shortTokens;
    const TestUser alice = registerUser();
    auto a = openClient(alice, alice.auth);
    server = saved;

    // A refresh that succeeds replaces both tokens and the stored one.
    const QString before = (*a)->session().refreshToken;
    runTask((*a)->ensureFreshToken());
    EXPECT_NE((*a)->session().refreshToken, before);
    // Memory and store must hold the same new token. The old one has been replaced, so a restart
    // with it could not sign in.
    EXPECT_EQ(meta(*a, "auth.refresh"), (*a)->session().refreshToken);
    EXPECT_FALSE((*a)->authLost().value());

    // Signed out elsewhere: the next refresh is refused.
    RestClient rest(shortTokens.baseUrl());
    // Signs out through a separate RestClient, so the service learns nothing of it and still holds
    // a token it believes to be good.
    runTask(rest.logout((*a)->session().refreshToken));
    // The refusal is not thrown to the caller: ensureFreshToken() ends normally and reports the
    // loss through authLost, while the stored token is emptied.
    runTask((*a)->ensureFreshToken());
    EXPECT_TRUE((*a)->authLost().value());
    EXPECT_EQ(meta(*a, "auth.refresh"), "");
}

// Uses a scripted HTTP server instead of the real one, because the test has to choose the moment
// at which a token stops being accepted and count the refreshes exactly.
TEST_F(ChatSession, ConcurrentRejectionsShareOneRefreshAndBothRetry)
{
    HttpFixture http;
    // The one access token the scripted server takes. The handler refers to this variable, so
    // assigning a new value later makes the token held by the service invalid at once.
    QString accepted = "access-1";
    int refreshes = 0;
    http.setHandler([&](const HttpFixture::Request &request) -> HttpFixture::Response {
        // Handled before the Authorization check; otherwise a client with a rejected access token
        // could not get a new one. The answer hands out the accepted token and numbers the refresh
        // tokens: the first refresh gives "refresh-1".
        if (request.target == "/v1/auth/refresh") {
            ++refreshes;
            return {200, R"({"code":0,"data":{"access":")" + accepted.toUtf8() +
                             R"(","refresh":"refresh-)" + QByteArray::number(refreshes) + R"("}})"};
        }
        if (request.header("Authorization") != "Bearer " + accepted.toUtf8())
            return {401, R"({"code":10001,"msg":"token expired"})"};
        if (request.target == "/v1/friends")
            return {200, R"({"code":0,"data":{"friends":[]}})"};
        if (request.target == "/v1/me")
            return {200, R"({"code":0,"data":{"user":{"id":"u1","wexa_no":1,"account":"a"}}})"};
        // Requests the test does not care about succeed with empty data, so opening the service is
        // not stopped by them.
        return {200, R"({"code":0,"data":{}})"};
    });
    // Put together by hand because the session is made up and points at the scripted server, with
    // no registered user behind it.
    TestClient client;
    client.db = std::make_unique<db::AppDatabase>(client.dir.filePath("wexa.sqlite"));
    AuthSession session;
    session.baseUrl = http.baseUrl();
    session.accessToken = "access-1";
    session.refreshToken = "refresh-0";
    session.userId = "u1";
    session.deviceId = "device-1";
    client.service = runTask(ChatService::open(*client.db, session, fastOptions(client)));
    runTask(client.service->listRefreshed());
    // The later counts are differences from this value, so a refresh during the opening would not
    // disturb them.
    const int before = refreshes;

    accepted = "access-2"; // the server now rejects the token the service holds
    // Both calls are started before either is awaited, so both go out with "access-1" and both are
    // rejected. One refresh must serve the two, and each must then repeat its own request with
    // "access-2" to give an empty friend list.
    auto first = client->loadFriends();
    auto second = client->loadFriends();
    EXPECT_TRUE(runTask(std::move(first)).isEmpty());
    EXPECT_TRUE(runTask(std::move(second)).isEmpty());
    EXPECT_EQ(refreshes - before, 1);
    EXPECT_EQ(client->session().accessToken, "access-2");
    EXPECT_FALSE(client->authLost().value());

    // A token that cannot be read as a JWT is always refreshed by ensureFreshToken.
    runTask(client->ensureFreshToken());
    EXPECT_EQ(refreshes - before, 2);

    // Logout hands the current refresh token to the server once.
    runTask(client->logout()); // sends the stored "refresh-2"
    // Counts by target in the fixture's record of requests, so a logout sent twice would show up
    // as 2.
    const auto logouts = [&] {
        return std::count_if(http.requests().begin(), http.requests().end(),
                             [](const auto &r) { return r.target == "/v1/auth/logout"; });
    };
    EXPECT_EQ(logouts(), 1);
}

// Damaged preferences are written before the service is opened, since it takes its lists from the
// store at that point.
TEST_F(ChatSession, PreferencesReadOnlyArraysOfStringsAndEverySetNotifies)
{
    const TestUser alice = registerUser();
    TestClient seed;
    seed.db = std::make_unique<db::AppDatabase>(seed.dir.filePath("wexa.sqlite"));
    // An object where an array is expected gives an empty list. In the second value only the
    // strings survive: 1 and null are skipped and "a", "b" remain in order.
    runTask(seed.dao().setMetaValue("prefs.pinned", R"({"a":1})"));
    runTask(seed.dao().setMetaValue("prefs.muted", R"([1,"a",null,"b"])"));
    const QString deviceId = newDeviceId();
    seed.service =
        runTask(ChatService::open(*seed.db, sessionOf(alice.auth, deviceId), fastOptions(seed)));
    runTask(seed.service->listRefreshed());
    EXPECT_TRUE(seed->pinned().value().isEmpty());
    EXPECT_EQ(seed->muted().value(), QStringList({"a", "b"}));

    int notified = 0;
    QObject context;
    // Three calls and a count of 3 show two things: subscribing does not itself report the current
    // value, and pinning "x" again notifies although the list stays "x", "y".
    seed->pinned().subscribe(&context, [&](const QStringList &) { ++notified; });
    runTask(seed->setPinned("x", true));
    runTask(seed->setPinned("y", true));
    runTask(seed->setPinned("x", true));
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(seed->pinned().value(), QStringList({"x", "y"}));
    EXPECT_EQ(meta(seed, "prefs.pinned"), R"(["x","y"])");
    runTask(seed->setMuted("a", false));
    // The whole list is written back from memory, so the skipped 1 and null are gone from the
    // store as well.
    EXPECT_EQ(meta(seed, "prefs.muted"), R"(["b"])");
}

TEST_F(ChatSession, MediaCacheRefusesIdsThatAreNotPlainFileNamesAndRefillsEmptyFiles)
{
    const TestUser alice = registerUser();
    const TestUser bob = registerUser();
    auto a = openClient(alice, alice.auth);
    ASSERT_TRUE(a->waitReady());
    const QString conv = directOf(*a, bob);

    // The id becomes a file name, so separators of both kinds, the dot names and the empty id are
    // refused. "x y" shows that the rule goes beyond path characters: a plain space is refused
    // too.
    for (const char *bad : {"", ".", "..", "../escape", "a/b", "a\\b", "x y"}) {
        EXPECT_THROW(runTask((*a)->mediaFile(QString::fromUtf8(bad))), std::invalid_argument)
            << bad;
    }
    // Starting from media_cache, "../escape" would land directly in the client's directory, so
    // that is where a stray file is looked for.
    EXPECT_FALSE(QFileInfo::exists(a->dir.filePath("escape")));

    QTemporaryDir files;
    const QString path = files.filePath("报告.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'x'));
    file.close();
    runTask((*a)->sendFile(conv, path));
    const QList<db::Message> rows = a->messages(conv);
    // ASSERT and not EXPECT, because the lines below read rows[0].
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].type, kFileMessage);
    EXPECT_EQ(rows[0].status, "sent");
    const Json content = Json::parse(rows[0].content.toStdString());
    EXPECT_EQ(content.at("name"), "报告.pdf");
    EXPECT_EQ(content.at("mime"), "application/pdf");
    EXPECT_EQ(content.at("size"), 3000);
    EXPECT_EQ(a->conversation(conv)->lastText, "[文件] 报告.pdf");
    const QString mediaId = QString::fromStdString(content.at("file_id").get<std::string>());

    const QString cached = runTask((*a)->mediaFile(mediaId));
    EXPECT_EQ(QFileInfo(cached).size(), 3000);
    EXPECT_TRUE(cached.startsWith(a->dir.filePath("media_cache")));
    // Cuts the cached file to 0 bytes, as an interrupted write could leave it. The next call must
    // not take the existing file for a hit but fetch the 3000 bytes again.
    QFile empty(cached);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
    empty.close();
    EXPECT_EQ(QFileInfo(runTask((*a)->mediaFile(mediaId))).size(), 3000);

    // With a suffix the same id is cached as "<id>.<suffix>"; a suffix that is not plain
    // ASCII letters and digits is refused before anything is written.
    const QString named = runTask((*a)->mediaFile(mediaId, QStringLiteral("pdf")));
    EXPECT_EQ(QFileInfo(named).fileName(), mediaId + ".pdf");
    EXPECT_EQ(QFileInfo(named).size(), 3000);
    // "é" and the Arabic digit count as letter and digit in Unicode, so a check by Unicode
    // category would let them through. "pdf " guards against a trailing space.
    for (const char *bad : {".", "p.df", "p/df", "..", "pdf ", "é", "٣"}) {
        EXPECT_THROW(runTask((*a)->mediaFile(mediaId, QString::fromUtf8(bad))),
                     std::invalid_argument)
            << bad;
    }
    // Exactly two files, "<id>" and "<id>.pdf": the copy with a suffix does not replace the plain
    // one, and the refused calls left nothing behind.
    EXPECT_EQ(QDir(a->dir.filePath("media_cache")).entryList(QDir::Files).size(), 2);
}

TEST_F(ChatSession, ProfileAndConversationOperations)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    auto a = openClient(alice, alice.auth);
    auto b = openClient(bob, bob.auth);

    // Profile: an unchanged reload keeps the revision, a change raises it.
    const int rev = (*a)->profileRev().value();
    runTask((*a)->refreshSelf());
    EXPECT_EQ((*a)->profileRev().value(), rev);
    runTask((*a)->updateNickname("爱丽丝"));
    EXPECT_EQ((*a)->profileRev().value(), rev + 1);
    EXPECT_EQ((*a)->session().nickname, "爱丽丝");
    EXPECT_EQ(meta(*a, "auth.nickname"), "爱丽丝");

    // No chat with oneself.
    try {
        // try and catch instead of EXPECT_THROW, because the code and the message are checked as
        // well. ADD_FAILURE marks the test as failed if no exception comes.
        runTask((*a)->startDirect(alice.auth.user.wexaNo));
        ADD_FAILURE() << "started a chat with oneself";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.code, 20006);
        EXPECT_EQ(e.message, "不能和自己聊天");
    }

    // A group: renamed, left by a member (the server refuses the owner's leaving only if it
    // says so; a refusal keeps the conversation), cleared locally.
    const QString group = runTask((*a)->createGroup("g", QStringList{bob.auth.user.id}));
    runTask((*a)->renameGroup(group, "新名字"));
    // The name is held twice, in the stored row and in the service's convDto(); both must change
    // together.
    EXPECT_EQ(a->conversation(group)->name, "新名字");
    EXPECT_EQ((*a)->convDto(group)->name, "新名字");
    const QString invite = runTask((*a)->createGroupInvite(group));
    EXPECT_FALSE(invite.isEmpty());

    ASSERT_TRUE(b->waitReady());
    runTask((*b)->refreshConversations());
    // The group was created by the other client, so this one refreshes repeatedly until the row is
    // in its store. Without the row the checks after leaving would pass for the wrong reason.
    ASSERT_TRUE(waitUntil([&] {
        runTask((*b)->refreshConversations());
        return b->conversation(group).has_value();
    }));
    runTask((*b)->leaveGroup(group));
    EXPECT_FALSE(b->conversation(group));
    EXPECT_FALSE((*b)->convDto(group));

    // The text makes sure there is something to clear and that lastSeq is above 0 beforehand.
    sendText(*a, group, "to be cleared");
    runTask((*a)->clearHistory(group));
    EXPECT_TRUE(a->messages(group).isEmpty());
    const auto row = a->conversation(group);
    ASSERT_TRUE(row);
    // Clearing removes the messages and the preview but keeps the conversation and its lastSeq, so
    // its position in the message sequence is not lost.
    EXPECT_EQ(row->lastText, "");
    EXPECT_GT(row->lastSeq, 0);
}

TEST_F(ChatSession, ARefreshAnswerThatArrivesAfterLogoutIsDropped)
{
    ServerProcess shortTokens({"--access-ttl", "600"});
    ASSERT_TRUE(shortTokens.isRunning()) << shortTokens.output().toStdString();
    auto *saved = server;
    server = &shortTokens;
    const TestUser alice = registerUser();
    // Registration talks to the server directly; only the client's traffic passes through the
    // relay, which can hold back chosen answers.
    TcpRelay relay(shortTokens.port());
    auto a = openClient(alice, alice.auth, relay.baseUrl());
    server = saved;

    // The server rotates the token; its answer is held back until after the sign-out.
    relay.holdAnswers("/v1/auth/refresh");
    // Started but not awaited, so the logout below can run while the refresh is still open. A held
    // answer means the server has already handled the request and issued a new token.
    auto refreshing = (*a)->ensureFreshToken();
    ASSERT_TRUE(waitUntil([&] { return relay.held() > 0; }));
    runTask((*a)->logout());
    EXPECT_EQ(meta(*a, "auth.refresh"), "");
    relay.release();
    // The task still has to end without an exception. The token in its late answer must not be
    // written over the emptied one, or the signed-out user would be signed in again at the next
    // start.
    runTask(std::move(refreshing));
    EXPECT_EQ(meta(*a, "auth.refresh"), "");
    EXPECT_TRUE((*a)->session().refreshToken.isEmpty());
    // Signing out on purpose is not a lost session, so authLost stays false.
    EXPECT_FALSE((*a)->authLost().value());
}

TEST_F(ChatSession, AnotherAccountOnTheSameStoreNeverSeesOrSendsThePreviousOnes)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    const TestUser carol = registerUser("Carol");
    auto a = openClient(alice, alice.auth);
    const QString conv = directOf(*a, bob);
    sendText(*a, conv, "alice said");
    runTask(a->service->setPinned(conv, true));
    // Ends the service but leaves the database open, so the row below can be written without a
    // running service that would send it.
    closeClient(*a);
    // Alice's words that never left, as a killed client leaves them.
    db::MessagesCompanion unsent;
    unsent.clientMsgId = newClientMsgId();
    unsent.conversationId = conv;
    unsent.senderId = alice.auth.user.id;
    unsent.content = textContent("alice unsent");
    unsent.createdAt = QDateTime::currentMSecsSinceEpoch();
    unsent.status = QString("pending");
    runTask(a->dao().insertPending(unsent));

    // Carol signs in on the same installation.
    const QString deviceId = newDeviceId();
    // Opened on the same database with another user's session; the change of user is what must
    // empty the store.
    a->service =
        runTask(ChatService::open(*a->db, sessionOf(carol.auth, deviceId), fastOptions(*a)), 30000);
    runTask(a->service->listRefreshed());
    EXPECT_FALSE(a->conversation(conv));
    // The search word occurs in both the sent and the unsent text, so one query covers the two.
    EXPECT_TRUE(runTask(a->dao().searchAllMessages("alice")).isEmpty());
    EXPECT_TRUE(runTask(a->dao().pendingOf(conv)).isEmpty());
    EXPECT_TRUE((*a)->pinned().value().isEmpty());
    EXPECT_EQ(meta(*a, "auth.user_id"), carol.auth.user.id);

    // Carol's own chat works, and the server never got Alice's unsent words.
    ASSERT_TRUE(a->waitReady());
    const QString own = directOf(*a, bob);
    // Sending goes through the same service that would deliver leftover pending rows, which gives
    // the unsent text an occasion to leave if it were still there.
    sendText(*a, own, "carol said");
    RestClient rest(server->baseUrl());
    // Asks with Bob's token, since he is a member of the old conversation and Carol is not.
    // Sequence 0 starts from its beginning.
    for (const MessageDto &m : runTask(rest.sync(bob.auth.access, conv, 0)))
        EXPECT_NE(m.content, textContent("alice unsent"));
}

TEST_F(ChatSession, MediaCacheWorksInADataDirectoryWithANonAsciiName)
{
    const TestUser alice = registerUser();
    TestClient client;
    client.db = std::make_unique<db::AppDatabase>(client.dir.filePath("wexa.sqlite"));
    ChatService::Options options = fastOptions(client);
    // filePath() only builds the name, so the directory does not exist yet and the service has to
    // create it. The space and the Chinese characters test the path handling; the database stays
    // outside.
    options.dataDir = client.dir.filePath("数据 目录");
    client.service = runTask(
        ChatService::open(*client.db, sessionOf(alice.auth, newDeviceId()), std::move(options)));
    runTask(client.service->listRefreshed());

    QTemporaryDir files;
    QFile file(files.filePath("f.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
    file.close();
    // Uploaded directly through rest(), so no conversation or message is needed to obtain a media
    // id.
    const Json uploaded = runTask(client->rest().uploadMediaFile(
        client->session().accessToken, file.fileName(), "file", "application/pdf", 0));
    const QString mediaId = QString::fromStdString(uploaded.at("id").get<std::string>());
    const QString cached = runTask(client->mediaFile(mediaId));
    EXPECT_EQ(QFileInfo(cached).size(), 100);
    // The size alone would not show where the file went; the path must still contain the name
    // unchanged.
    EXPECT_TRUE(cached.contains("数据 目录"));
}

} // namespace
