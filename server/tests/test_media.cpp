// Media upload and download: limits, validation and who may fetch a file.
#include "server_test_support.h"

#include "api_exception.h"
#include "im/v1/message.pb.h"
#include "rest_client.h"
#include "run_task.h"

#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace wexa::servertest;
using wexa::testing::runTask;
using wexa::testing::ServerProcess;

namespace
{

class MediaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = new ServerProcess(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->isRunning()) << server->output().toStdString(); }

    HttpAnswer upload(const std::string &token, const QString &kind, const QByteArray &bytes,
                      const QByteArray &type = "image/png", const QByteArray &duration = "0")
    {
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", type},
                                                     {"X-Duration-Ms", duration}};
        if (!token.empty())
            headers.append({"Authorization", "Bearer " + QByteArray::fromStdString(token)});
        return api.raw("POST", "/v1/media?kind=" + kind, bytes, headers);
    }
    int download(const std::string &token, const std::string &id)
    {
        return api.get(QString::fromStdString("/v1/media/" + id), token).status;
    }

    static ServerProcess *server;
    Api api{server->baseUrl()};
};
ServerProcess *MediaTest::server = nullptr;

TEST_F(MediaTest, UploadsAndDownloadsThroughTheRestClient)
{
    const auto owner = registerAccount(api);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    QByteArray bytes;
    for (int i = 0; i < 100000; ++i)
        bytes.append(static_cast<char>(i * 7));
    file.write(bytes);
    file.flush();

    wexa::RestClient rest(server->baseUrl());
    const auto token = QString::fromStdString(owner.access);
    const auto answer =
        runTask(rest.uploadMediaFile(token, file.fileName(), "voice", "audio/mp4", 1500));
    const auto id = QString::fromStdString(answer["id"].get<std::string>());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(answer["size"], bytes.size());
    EXPECT_EQ(answer["mime"], "audio/mp4");
    EXPECT_EQ(answer["duration"], 1500);
    EXPECT_EQ(runTask(rest.downloadMedia(token, id)), bytes);

    const auto stranger = registerAccount(api);
    try {
        runTask(rest.downloadMedia(QString::fromStdString(stranger.access), id));
        ADD_FAILURE() << "a stranger downloaded private media";
    } catch (const wexa::ApiException &e) {
        EXPECT_EQ(e.code, 40401);
    }
}

TEST_F(MediaTest, MembersOfAConversationThatNamesTheFileMayFetchIt)
{
    const auto a = registerAccount(api);
    const auto b = registerAccount(api);
    const auto c = registerAccount(api);
    const auto d = registerAccount(api);
    const auto id =
        upload(a.access, "image", QByteArray(1000, 'i')).data()["id"].get<std::string>();
    EXPECT_EQ(download(a.access, id), 200);
    EXPECT_EQ(download(b.access, id), 404);

    Channel channel(server->wsUrl());
    ASSERT_TRUE(channel.authenticate(a.access));
    const auto direct = directConversation(api, a, b);
    im::v1::MsgSend send;
    send.mutable_msg()->set_conversationid(direct);
    send.mutable_msg()->set_clientmsgid("img-1");
    send.mutable_msg()->set_type(2);
    send.mutable_msg()->set_content(
        Json{{"file_id", id}, {"size", 1000}, {"mime", "image/png"}}.dump());
    ASSERT_TRUE(channel.waitForType("msg.ack", channel.send("msg.send", send.SerializeAsString())));
    EXPECT_EQ(download(b.access, id), 200);
    EXPECT_EQ(download(c.access, id), 404);

    // Naming a file one cannot see shares nothing.
    Channel other(server->wsUrl());
    ASSERT_TRUE(other.authenticate(c.access));
    const auto cd = directConversation(api, c, d);
    send.mutable_msg()->set_conversationid(cd);
    send.mutable_msg()->set_clientmsgid("img-2");
    ASSERT_TRUE(other.waitForType("msg.ack", other.send("msg.send", send.SerializeAsString())));
    EXPECT_EQ(download(d.access, id), 404);

    // An avatar is visible to everyone signed in.
    ASSERT_EQ(api.put("/v1/me/avatar", Json{{"file_id", id}}, a.access).code(), 0);
    EXPECT_EQ(download(d.access, id), 200);
    EXPECT_EQ(download("", id), 401);
}

TEST_F(MediaTest, UploadsAreValidatedAndLimitedPerKind)
{
    const auto a = registerAccount(api);
    EXPECT_EQ(upload("", "image", "x").code(), 10001);
    EXPECT_EQ(upload(a.access, "movie", "x").code(), 40001);
    EXPECT_EQ(upload(a.access, "image", "x", "not a type").code(), 41501);
    EXPECT_EQ(upload(a.access, "image", "").code(), 40001);
    EXPECT_EQ(upload(a.access, "voice", "x", "audio/ogg", "-5").code(), 40001);
    const qint64 mb = 1024 * 1024;
    struct Case {
        const char *kind;
        qint64 limit;
    } cases[] = {{"voice", 10 * mb}, {"image", 20 * mb}};
    for (const auto &c : cases) {
        const auto over =
            upload(a.access, c.kind, QByteArray(c.limit + 1, 'z'), "application/x-test");
        EXPECT_EQ(over.code(), 41301) << c.kind;
        const auto at = upload(a.access, c.kind, QByteArray(c.limit, 'z'), "application/x-test");
        EXPECT_EQ(at.code(), 0) << c.kind;
        EXPECT_EQ(at.data()["size"], c.limit);
    }
    // Ids are plain names: nothing outside the media folder is reachable.
    EXPECT_EQ(download(a.access, "..%2Fwexa-server.sqlite"), 404);
    EXPECT_EQ(download(a.access, "..%2Fjwt.secret"), 404);
}

} // namespace
