// Moments over HTTP: who sees, likes, comments on and deletes a post; paging; pictures.
#include "server_test_support.h"

#include <gtest/gtest.h>

using namespace wexa::servertest;
using wexa::testing::ServerProcess;

namespace
{

// Checks posts, likes, comments and pictures between three accounts on one server shared by the
// suite: an author, a friend of the author and a stranger. The friendship is made once during
// setup, and the later tests rely on it for what the friend may see. Feeds come newest first, so a
// test makes its post and then reads entry 0 as its own. Posts from earlier tests may lie further
// down, which is why lists are not expected to be empty.
class MomentsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new ServerProcess();
        if (!server->isRunning())
            return;
        Api api(server->baseUrl());
        author = new Account(registerAccount(api, "author-pc"));
        friendOf = new Account(registerAccount(api, "friend-pc"));
        stranger = new Account(registerAccount(api, "stranger-pc"));
        // author and friendOf become friends.
        api.post("/v1/friends/requests", Json{{"to_wexa_no", friendOf->wexaNo}, {"message", ""}},
                 author->access);
        // The friend's account is new, so the author's request is the only one in the list and
        // entry 0 is the right one to accept.
        const auto requests = api.get("/v1/friends/requests", friendOf->access).data()["requests"];
        const auto id = QString::fromStdString(requests[0]["id"].get<std::string>());
        api.post("/v1/friends/requests/" + id + "/accept", Json::object(), friendOf->access);
    }
    static void TearDownTestSuite()
    {
        for (Account *a : {author, friendOf, stranger})
            delete a;
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->isRunning()) << server->output().toStdString(); }

    std::string post(const Account &who, const std::string &text,
                     const std::vector<std::string> &images = {})
    {
        const auto answer = api.post("/v1/biz/moments",
                                     Json{{"text", text}, {"image_file_ids", images}}, who.access);
        EXPECT_EQ(answer.code(), 0) << answer.raw.toStdString();
        return answer.data().value("id", "");
    }
    Json feed(const Account &who, const QString &query = "?limit=20")
    {
        return api.get("/v1/biz/moments" + query, who.access).data();
    }
    // Sends raw image bytes instead of JSON, so the content type and the token are set as headers
    // by hand. The returned id is what a post lists among its pictures.
    std::string upload(const Account &who)
    {
        const auto answer =
            api.raw("POST", "/v1/media?kind=image", pngBytes(256),
                    {{"Content-Type", "image/png"},
                     {"X-Duration-Ms", "0"},
                     {"Authorization", "Bearer " + QByteArray::fromStdString(who.access)}});
        EXPECT_EQ(answer.code(), 0) << answer.raw.toStdString();
        return answer.data().value("id", "");
    }

    static ServerProcess *server;
    static Account *author;
    static Account *friendOf;
    static Account *stranger;
    Api api{server->baseUrl()};
};

ServerProcess *MomentsTest::server = nullptr;
Account *MomentsTest::author = nullptr;
Account *MomentsTest::friendOf = nullptr;
Account *MomentsTest::stranger = nullptr;

// Each mutating endpoint by role: the author, a friend of the author, a stranger.
TEST_F(MomentsTest, PermissionsPerRole)
{
    struct Case {
        const char *what;
        const Account *who;
        int like, comment, remove;
    };
    // The author comes last because that row deletes the post, and nobody could be tested on it
    // afterwards. A stranger gets 30002, as though the post did not exist, while the friend, who
    // can see it, gets 30003 for deleting.
    const Case cases[] = {
        {"stranger", stranger, 30002, 30002, 30002},
        {"friend", friendOf, 0, 0, 30003},
        {"author", author, 0, 0, 0},
    };
    const auto id = post(*author, "周末去爬山");
    const QString base = QString::fromStdString("/v1/biz/moments/" + id);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(api.post(base + "/like", Json::object(), c.who->access).code(), c.like);
        EXPECT_EQ(api.post(base + "/comments", Json{{"text", "好"}}, c.who->access).code(),
                  c.comment);
        EXPECT_EQ(api.call("DELETE", base, std::nullopt, c.who->access).code(), c.remove);
    }
    EXPECT_EQ(api.call("DELETE", base, std::nullopt, author->access).code(), 30002)
        << "gone after the author deleted it";
    // The encoded slashes and dots must be taken as an unknown id, with the same 30002 as for a
    // deleted post, and not lead to another path.
    EXPECT_EQ(api.post("/v1/biz/moments/x%2F..%2Fy/like", Json::object(), author->access).code(),
              30002);
}

// Likes toggle, comments keep their order, and only friends and the author see a post.
TEST_F(MomentsTest, FeedLikesAndComments)
{
    const auto id = post(*author, "新书到了");
    const QString base = QString::fromStdString("/v1/biz/moments/" + id);
    api.post(base + "/like", Json::object(), friendOf->access);
    api.post(base + "/comments", Json{{"text", "第一"}}, friendOf->access);
    api.post(base + "/comments", Json{{"text", "第二"}}, author->access);

    const auto seen = feed(*friendOf)["moments"][0];
    EXPECT_EQ(seen["id"], id);
    EXPECT_EQ(seen["author_wexa_no"], author->wexaNo);
    EXPECT_EQ(seen["likes"], 1);
    EXPECT_EQ(seen["liked"], true);
    ASSERT_EQ(seen["comments"].size(), 2u);
    EXPECT_EQ(seen["comments"][0]["text"], "第一");
    EXPECT_EQ(seen["comments"][0]["author_wexa_no"], friendOf->wexaNo);
    // The post has one like at this point, but the flag depends on who is asking: true for the
    // friend who gave it, false for the author.
    EXPECT_EQ(feed(*author)["moments"][0]["liked"], false);

    api.post(base + "/like", Json::object(), friendOf->access);
    EXPECT_EQ(feed(*friendOf)["moments"][0]["likes"], 0) << "a second like takes it back";
    for (const auto &m : feed(*stranger)["moments"])
        EXPECT_NE(m["author_id"], author->id) << "strangers see no post of the author";

    struct Bad {
        Json body;
        int code;
    };
    // Blank text without a picture, text of 2001 characters and a list of 10 pictures are refused
    // as malformed. The last row is well formed but names a picture that the stranger uploaded, so
    // it gets 30003: an account may not post someone else's file.
    const Bad bad[] = {
        {Json{{"text", "  "}, {"image_file_ids", Json::array()}}, 40001},
        {Json{{"text", std::string(2001, 'a')}}, 40001},
        {Json{{"text", "x"}, {"image_file_ids", std::vector<std::string>(10, "f1")}}, 40001},
        {Json{{"text", "x"}, {"image_file_ids", {upload(*stranger)}}}, 30003},
    };
    for (const auto &b : bad)
        EXPECT_EQ(api.post("/v1/biz/moments", b.body, author->access).code(), b.code)
            << b.body.dump().substr(0, 80);
    EXPECT_EQ(api.post(base + "/comments", Json{{"text", " "}}, author->access).code(), 40001);
}

// Pages of "limit" posts, older ones through "before"; no post is skipped or repeated.
TEST_F(MomentsTest, PagingByTime)
{
    // A new account without friends, so its feed holds just the five posts made here and the whole
    // list can be compared.
    auto poster = Account(registerAccount(api, "poster-pc"));
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(post(poster, "第 " + std::to_string(i) + " 条"));
    std::vector<std::string> seen;
    QString query = "?limit=2";
    // Five posts at two a page take three rounds: 4 and 3, then 2 and 1, then 0. The bound of five
    // rounds ends the loop even if has_more stayed true.
    for (int page = 0; page < 5; ++page) {
        const auto data = feed(poster, query);
        for (const auto &m : data["moments"])
            seen.push_back(m["id"].get<std::string>());
        if (!data["has_more"].get<bool>())
            break;
        // The next page starts from the time of the last post received. That post itself must be
        // left out by the server, or it would appear twice.
        query = QStringLiteral("?before=%1&limit=2")
                    .arg(data["moments"].back()["created_at"].get<std::int64_t>());
    }
    // One comparison covers the order, gaps and repeats, since the pages put together must equal
    // the ids from newest to oldest.
    EXPECT_EQ(seen, std::vector<std::string>(ids.rbegin(), ids.rend()));
}

// Pictures of a post reach the author's friends, not strangers.
TEST_F(MomentsTest, PicturesFollowThePost)
{
    const auto picture = upload(*author);
    // Empty text is accepted here because there is a picture; without one, blank text is refused
    // in the test above.
    const auto id = post(*author, "", {picture});
    const auto mine = feed(*friendOf)["moments"][0];
    EXPECT_EQ(mine["id"], id);
    EXPECT_EQ(mine["image_file_ids"], Json::array({picture}));
    const QString media = QString::fromStdString("/v1/media/" + picture);
    // The HTTP status is compared instead of a code, as a successful answer carries the picture
    // and not JSON.
    EXPECT_EQ(api.get(media, friendOf->access).status, 200);
    EXPECT_NE(api.get(media, stranger->access).status, 200);
}

} // namespace
