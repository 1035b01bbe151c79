// Media upload and download: limits, validation and who may fetch a file.
#include "server_test_support.h"

#include "api_exception.h"
#include "im/v1/message.pb.h"
#include "rest_client.h"
#include "run_task.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace wexa::servertest;
using wexa::testing::runTask;
using wexa::testing::ServerProcess;

namespace
{

// Uploads files of several kinds to one server shared by the suite and checks which are accepted,
// what a refused one leaves on disk and who may download the rest. Most tests go through two
// helpers, one returning the whole answer and one just the HTTP status of a download; others use
// the project's REST client or a raw socket for requests no proper client would send. Access is
// tested by sending messages that name a file id over a channel and downloading as other accounts.
// Since files pile up in the shared data directory, tests register their own accounts and compare
// file counts with an earlier count.
class MediaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = new ServerProcess(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // The process is started once for the suite, but a fatal failure there would not be tied to a
    // test, so each test checks it again.
    void SetUp() override { ASSERT_TRUE(server->isRunning()) << server->output().toStdString(); }

    HttpAnswer upload(const std::string &token, const QString &kind, const QByteArray &bytes,
                      const QByteArray &type = "image/png", const QByteArray &duration = "0")
    {
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", type},
                                                     {"X-Duration-Ms", duration}};
        // An empty token leaves the header out altogether, which is how the tests make a request
        // that is not signed in.
        if (!token.empty())
            headers.append({"Authorization", "Bearer " + QByteArray::fromStdString(token)});
        return api.raw("POST", "/v1/media?kind=" + kind, bytes, headers);
    }
    int download(const std::string &token, const std::string &id)
    {
        return api.get(QString::fromStdString("/v1/media/" + id), token).status;
    }

    static ServerProcess *server;
    // Reads the static server while the fixture is constructed, which works because gtest runs
    // SetUpTestSuite before it creates the first fixture.
    Api api{server->baseUrl()};
};
ServerProcess *MediaTest::server = nullptr;

TEST_F(MediaTest, UploadsAndDownloadsThroughTheRestClient)
{
    const auto owner = registerAccount(api);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // The length is given because the data starts with zero bytes, where a plain C string would
    // end. The literal is split because "f" is a hex digit and would otherwise be read as part of
    // the \x18 escape.
    QByteArray bytes("\0\0\0\x18"
                     "ftypM4A ",
                     12);
    // Multiplying by 7, an odd number, runs through all 256 byte values, so a transfer that alters
    // some of them shows up. The file is 12 + 100,000 = 100,012 bytes long.
    for (int i = 0; i < 100000; ++i)
        bytes.append(static_cast<char>(i * 7));
    file.write(bytes);
    // The client is given the file's name and not this object, so bytes still in the write buffer
    // would be missing from the upload.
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
    // The client reports a refusal by throwing, so getting past the call is the failure. The code
    // is the one for "not found", not one for "forbidden".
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
    const auto id = upload(a.access, "image", pngBytes(1000)).data()["id"].get<std::string>();
    // Before the file is shared, the owner can fetch it and b cannot; this makes the 200 for b
    // further down the effect of the message.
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
    // Waits for the acknowledgement first; a download sent straight after the message could be
    // handled before it.
    ASSERT_TRUE(channel.waitForType("msg.ack", channel.send("msg.send", send.SerializeAsString())));
    EXPECT_EQ(download(b.access, id), 200);
    EXPECT_EQ(download(c.access, id), 404);

    // Naming a file one cannot see shares nothing.
    Channel other(server->wsUrl());
    ASSERT_TRUE(other.authenticate(c.access));
    const auto cd = directConversation(api, c, d);
    // Type and content stay from the first message, so c names a's file in exactly the form that
    // gave b access.
    send.mutable_msg()->set_conversationid(cd);
    send.mutable_msg()->set_clientmsgid("img-2");
    // The message itself is accepted and acknowledged; what is withheld is the access, as the 404
    // for d shows.
    ASSERT_TRUE(other.waitForType("msg.ack", other.send("msg.send", send.SerializeAsString())));
    EXPECT_EQ(download(d.access, id), 404);

    // An avatar is visible to everyone signed in.
    ASSERT_EQ(api.put("/v1/me/avatar", Json{{"file_id", id}}, a.access).code(), 0);
    EXPECT_EQ(download(d.access, id), 200);
    // Even an avatar needs a signed-in caller.
    EXPECT_EQ(download("", id), 401);
}

TEST_F(MediaTest, UploadsAreValidatedAndLimitedPerKind)
{
    const auto a = registerAccount(api);
    // One fault per request, in an otherwise acceptable upload: no token, an unknown kind, a
    // malformed type, an empty body and a negative duration.
    EXPECT_EQ(upload("", "image", "x").code(), 10001);
    EXPECT_EQ(upload(a.access, "movie", "x").code(), 40001);
    EXPECT_EQ(upload(a.access, "image", "x", "not a type").code(), 41501);
    EXPECT_EQ(upload(a.access, "image", "").code(), 40001);
    EXPECT_EQ(upload(a.access, "voice", "OggS", "audio/ogg", "-5").code(), 40001);
    const qint64 mb = 1024 * 1024;
    struct Case {
        const char *kind;
        qint64 limit;
        QByteArray type, head;
    } cases[] = {{"voice", 10 * mb, "audio/ogg", "OggS"},
                 {"image", 20 * mb, "image/gif", "GIF89a"}};
    for (const auto &c : cases) {
        // The filler makes up for the head, so the body is exactly the given size, while its first
        // bytes still fit the declared type and leave size as the sole reason to refuse.
        auto body = [&](qint64 size) { return c.head + QByteArray(size - c.head.size(), 'z'); };
        // Both sides of the limit are tried. For voice that is 10,485,761 bytes, refused with
        // 41301, and then 10,485,760, accepted.
        const auto over = upload(a.access, c.kind, body(c.limit + 1), c.type);
        EXPECT_EQ(over.code(), 41301) << c.kind;
        const auto at = upload(a.access, c.kind, body(c.limit), c.type);
        EXPECT_EQ(at.code(), 0) << c.kind;
        EXPECT_EQ(at.data()["size"], c.limit);
    }
    // Ids are plain names: nothing outside the media folder is reachable.
    EXPECT_EQ(download(a.access, "..%2Fwexa-server.sqlite"), 404);
    // The slash is percent-encoded so that the id stays one path segment; decoded, it would lead
    // from the media folder up into the data directory.
    EXPECT_EQ(download(a.access, "..%2Fjwt.secret"), 404);
}

TEST_F(MediaTest, ContentTypeMustFitTheKindAndTheFirstBytes)
{
    const auto a = registerAccount(api);
    // Lengths are spelled out for literals with zero bytes inside: 4 + 4 + 8 = 16 here.
    const QByteArray wav = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(64, '\0');
    const QByteArray mp4 = QByteArray("\0\0\0\x18"
                                      "ftypisom",
                                      12) +
                           QByteArray(64, '\1');
    const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(64, '\2');
    const QByteArray html = "<html><script>alert(1)</script></html>";
    // Rows reuse the same bytes to separate the rules. The JPEG passes as image/jpeg and fails as
    // image/png, so the bytes must fit the declared type; the MP4 passes as video and fails as
    // voice, so the type must fit the kind; the HTML fails as image and video but passes as a
    // plain file.
    struct Case {
        const char *what;
        QString kind;
        QByteArray type, bytes;
        int expect;
    } cases[] = {
        {"png image", "image", "image/png", pngBytes(100), 0},
        {"jpeg image", "image", "image/jpeg", jpeg, 0},
        {"html as an image", "image", "text/html", html, 41501},
        {"html declared png", "image", "image/png", html, 41501},
        {"jpeg bytes declared png", "image", "image/png", jpeg, 41501},
        {"svg image", "image", "image/svg+xml", "<svg onload=alert(1)></svg>", 41501},
        {"wav voice", "voice", "audio/wav", wav, 0},
        {"video as voice", "voice", "video/mp4", mp4, 41501},
        {"mp4 video", "video", "video/mp4", mp4, 0},
        {"html declared mp4", "video", "video/mp4", html, 41501},
        {"any file", "file", "application/pdf", QByteArray(300, 'x'), 0},
        {"html as a file", "file", "text/html", html, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(upload(a.access, c.kind, c.bytes, c.type).code(), c.expect) << c.what;
    // An image of the wrong kind cannot become an avatar either.
    const auto file = upload(a.access, "file", pngBytes(100), "image/png");
    ASSERT_EQ(file.code(), 0);
    // Bytes and type are those of a valid PNG, so the refusal comes from the kind it was uploaded
    // under.
    EXPECT_EQ(api.put("/v1/me/avatar", Json{{"file_id", file.data()["id"]}}, a.access).code(),
              40001);
}

// Uploads the project's clients never send: cut short, over the limit while chunked, with a
// broken chunk. Each fails and leaves neither a file nor a row.
TEST_F(MediaTest, BrokenUploadsLeaveNothingBehind)
{
    const auto a = registerAccount(api);
    // Ends after a header line, without the blank line that closes the head; each case adds its
    // own length or transfer header first.
    const QByteArray head = "POST /v1/media?kind=voice HTTP/1.1\r\nHost: x\r\n"
                            "Authorization: Bearer " +
                            QByteArray::fromStdString(a.access) +
                            "\r\nContent-Type: audio/ogg\r\nX-Duration-Ms: 0\r\n";
    const QByteArray over(10 * 1024 * 1024 + 1, 'o');
    // Sends the body as a single chunk followed by the empty one that ends it. The size line is in
    // hex, so a 16-byte body starts with "10".
    auto chunked = [](const QByteArray &body) {
        return QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
    };
    // The first case promises 1000 bytes and sends 4 + 496 = 500 before closing. In the last, "zz"
    // is not a hex number and so no chunk size.
    struct Case {
        const char *what;
        QByteArray request;
        bool closeAfterSending;
    } cases[] = {
        {"shorter than its Content-Length",
         head + "Content-Length: 1000\r\n\r\n" + "OggS" + QByteArray(496, 's'), true},
        {"chunked past the limit",
         head + "Transfer-Encoding: chunked\r\n\r\n" + chunked("OggS" + over), false},
        {"malformed chunk", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nOggS\r\n0\r\n\r\n",
         false},
    };
    const QDir media(server->dataDir() + "/media");
    // Counts just the files directly in the media folder; the "incoming" subfolder is not included
    // and is checked separately below.
    const auto files = [&] { return media.entryList(QDir::Files).size(); };
    const auto before = files();
    for (const auto &c : cases) {
        auto socket = rawConnection(server->port());
        ASSERT_EQ(socket->state(), QAbstractSocket::ConnectedState) << c.what;
        socket->write(c.request);
        if (c.closeAfterSending) {
            // Lets the request leave the socket before closing, so the server sees a body that
            // stops halfway.
            wexa::testing::waitUntil([&] { return socket->bytesToWrite() == 0; }, 10000);
            socket->disconnectFromHost();
        }
        // The refusal, or the close of a connection whose client went away.
        QByteArray answer;
        wexa::testing::waitUntil(
            [&] {
                answer += socket->readAll();
                return answer.contains("}") || socket->state() == QAbstractSocket::UnconnectedState;
            },
            30000);
        // An empty answer passes too, since the server may close the connection without replying.
        EXPECT_FALSE(answer.contains("\"code\":0")) << c.what << ": " << answer.toStdString();
        socket->abort();
        // Polled, because the server may remove the partial file some time after it has answered
        // or seen the connection close.
        EXPECT_TRUE(wexa::testing::waitUntil([&] {
            return QDir(server->dataDir() + "/media/incoming").entryList(QDir::Files).empty();
        })) << c.what;
        EXPECT_EQ(files(), before) << c.what;
    }
    // A good upload of the same kind raises the count by exactly one, which shows that the count
    // does notice stored files and that the equal counts above mean something.
    EXPECT_EQ(upload(a.access, "voice", "OggS" + QByteArray(10, 'v'), "audio/ogg").code(), 0);
    EXPECT_EQ(files(), before + 1);
}

TEST_F(MediaTest, RecallAndDissolutionEndAccess)
{
    const auto a = registerAccount(api);
    const auto b = registerAccount(api);
    Channel channel(server->wsUrl());
    ASSERT_TRUE(channel.authenticate(a.access));
    const auto group =
        api.post("/v1/conversations",
                 Json{{"type", "group"}, {"name", "g"}, {"member_ids", {b.id}}}, a.access);
    ASSERT_EQ(group.code(), 0);
    const auto groupId = group.data()["id"].get<std::string>();
    // Uploads a new image, posts it to the group and returns the file id with the message id. It
    // uses EXPECT because ASSERT returns without a value, which a lambda returning a pair cannot
    // do; without an acknowledgement the message id is empty.
    auto share = [&](const std::string &clientId) {
        const auto id = upload(a.access, "image", pngBytes(200)).data()["id"].get<std::string>();
        im::v1::MsgSend send;
        send.mutable_msg()->set_conversationid(groupId);
        send.mutable_msg()->set_clientmsgid(clientId);
        send.mutable_msg()->set_type(2);
        send.mutable_msg()->set_content(Json{{"file_id", id}}.dump());
        const auto ack =
            channel.waitForType("msg.ack", channel.send("msg.send", send.SerializeAsString()));
        EXPECT_TRUE(ack);
        return std::pair{id, ack ? payloadOf<im::v1::MsgAck>(*ack).msgid() : std::string()};
    };
    // Two files with the same bytes in two messages: recalling the first must not touch access to
    // the second.
    const auto [recalled, msgId] = share("r-1");
    const auto [kept, keptMsg] = share("r-2");
    EXPECT_EQ(download(b.access, recalled), 200);
    im::v1::MsgRecall recall;
    recall.set_conversationid(groupId);
    recall.set_msgid(msgId);
    // The answer to the recall is awaited so that the downloads below run after it has taken
    // effect.
    ASSERT_TRUE(
        channel.waitForType("msg.recall", channel.send("msg.recall", recall.SerializeAsString())));
    EXPECT_EQ(download(b.access, recalled), 404);
    EXPECT_EQ(download(a.access, recalled), 200) << "the owner keeps the file";
    EXPECT_EQ(download(b.access, kept), 200);
    // The second message was never recalled, so b's loss of the file comes from the group's end
    // alone.
    ASSERT_EQ(api.post(QString::fromStdString("/v1/groups/" + groupId + "/dissolve"),
                       Json::object(), a.access)
                  .code(),
              0);
    EXPECT_EQ(download(b.access, kept), 404);
    (void)keptMsg;
}

} // namespace
