// REST core over real HTTP against the scriptable loopback fixture.
#include "free_port.h"
#include "http_fixture.h"
#include "rest_client.h"
#include "run_task.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <limits>

using namespace wexa;
using wexa::testing::HttpFixture;
using wexa::testing::runTask;

namespace
{

// http must stay declared before rest: members are built in declaration order, and rest's
// initializer already calls http.baseUrl(). GoogleTest builds a new fixture object for each test,
// so a test queues its answers first, then makes its calls, then reads what http recorded.
struct Fixture : ::testing::Test {
    HttpFixture http;
    RestClient rest{http.baseUrl()};
};

// Turns the outcome of a call into one string, so that success, an API error and a format error
// can all be compared with EXPECT_EQ. An exception of another type passes through and fails the
// test.
std::string apiText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ApiException &e) {
        return e.what();
    } catch (const FormatError &) {
        return "FormatError";
    }
    return "no exception";
}

// A JSON value nested `levels` deep: arrays around a number.
QByteArray nested(int levels)
{
    // nested(2) gives [[0]]. The text is built without recursion, so 100000 levels cost no stack
    // here.
    return QByteArray(levels, '[') + "0" + QByteArray(levels, ']');
}

// A JSON object with `keys` distinct keys.
QByteArray wide(int keys)
{
    // The comma goes in front of each key except the first: wide(2) gives {"k0":0,"k1":0}, and
    // wide(0) gives {}.
    QByteArray out = "{";
    for (int i = 0; i < keys; ++i)
        out += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":0";
    return out + "}";
}

} // namespace

struct EnvelopeCase {
    // Becomes the suffix of the test name, so it must be unique in the list and hold only
    // characters that GoogleTest accepts there.
    const char *name;
    int status;
    // Raw bytes rather than a QString, because some cases carry bytes that are not valid UTF-8.
    QByteArray body;
    std::string expected; // dumped data, an ApiException text or "FormatError"
};

// Fixture brings the server and client pair, WithParamInterface brings GetParam(); together they
// let TEST_P cases use the same setup as the TEST_F tests.
class EnvelopeReading : public Fixture, public ::testing::WithParamInterface<EnvelopeCase>
{
};

// Queues one answer, makes one GET and reduces the result to text. Comparing the dumped text
// rather than JSON values makes key order and the exact digits of integers part of the check.
TEST_P(EnvelopeReading, AnswerBecomesDataOrError)
{
    const EnvelopeCase &c = GetParam();
    http.enqueue({c.status, c.body, "application/json"});
    std::string got;
    try {
        got = runTask(rest._get("/v1/x", "tok")).dump();
    } catch (const ApiException &e) {
        got = e.what();
    } catch (const FormatError &) {
        got = "FormatError";
    }
    EXPECT_EQ(got, c.expected);
    // No refresher is installed here and no case uses code 10001, so the count shows that the
    // errors alone do not cause a second request.
    EXPECT_EQ(http.requests().size(), 1) << "never retried";
}

// 50001 is the code reported when the body gives no usable one, with "HTTP <status>" as text if
// the body is not a readable JSON object. 9007199254740993 is 2^53+1, which a double cannot hold,
// so integers must not pass through floating point. The depth limit counts the envelope and the
// data object: 2 + 62 arrays = 64 levels pass, 2 + 63 = 65 fail. Width counts occurrences, not
// distinct names: RepeatedKeysCount holds 1026 entries that all share the key "k" and is still
// refused.
INSTANTIATE_TEST_SUITE_P(
    Rest, EnvelopeReading,
    ::testing::Values(
        EnvelopeCase{"NoData", 200, R"({"code":0})", "{}"},
        EnvelopeCase{"NullData", 200, R"({"code":0,"data":null})", "{}"},
        EnvelopeCase{"KeyOrderAndBigInts", 200,
                     R"({"code":0,"data":{"z":9007199254740993,"a":18446744073709551615,"m":-1}})",
                     R"({"z":9007199254740993,"a":18446744073709551615,"m":-1})"},
        EnvelopeCase{"NoCode", 200, R"({"msg":"x"})", "ApiException(50001): x"},
        EnvelopeCase{"NullCode", 200, R"({"code":null,"msg":"n"})", "ApiException(50001): n"},
        EnvelopeCase{"NoMessage", 200, R"({"code":10004})", "ApiException(10004): error"},
        EnvelopeCase{"FractionalCode", 200, R"({"code":12.7,"msg":"m"})", "ApiException(12): m"},
        EnvelopeCase{"HtmlBadGateway", 502, "<html><body>Bad gateway</body></html>",
                     "ApiException(50001): HTTP 502"},
        EnvelopeCase{"UnauthorizedText", 401, "Unauthorized", "ApiException(50001): HTTP 401"},
        EnvelopeCase{"NotAnObject", 200, "[1,2]", "ApiException(50001): HTTP 200"},
        EnvelopeCase{"IllFormedUtf8", 200, "{\"code\":0,\"data\":{\"a\":\"\xC3\x28\"}}",
                     "ApiException(50001): HTTP 200"},
        EnvelopeCase{"ByteOrderMark", 200, "\xEF\xBB\xBF{\"code\":0}",
                     "ApiException(50001): HTTP 200"},
        EnvelopeCase{"CodeNotNumber", 200, R"({"code":"0","data":{}})", "FormatError"},
        EnvelopeCase{"DataNotObject", 200, R"({"code":0,"data":[1]})", "FormatError"},
        // Nesting and width are bounded before anything is built: the answer fails alone.
        EnvelopeCase{"DataAtDepthLimit", 200, R"({"code":0,"data":{"a":)" + nested(62) + "}}",
                     R"({"a":)" + nested(62).toStdString() + "}"},
        EnvelopeCase{"DataTooDeep", 200, R"({"code":0,"data":{"a":)" + nested(63) + "}}",
                     "FormatError"},
        EnvelopeCase{"DataFarTooDeep", 200, R"({"code":0,"data":{"a":)" + nested(100000) + "}}",
                     "FormatError"},
        EnvelopeCase{"MessageFarTooDeep", 200, R"({"code":7,"msg":)" + nested(100000) + "}",
                     "FormatError"},
        EnvelopeCase{"DataAtKeyLimit", 200, R"({"code":0,"data":)" + wide(1024) + "}",
                     wide(1024).toStdString()},
        EnvelopeCase{"DataTooWide", 200, R"({"code":0,"data":)" + wide(1025) + "}", "FormatError"},
        EnvelopeCase{"RepeatedKeysCount", 200,
                     R"({"code":0,"data":{"a":{)" + QByteArray("\"k\":1,").repeated(1025) +
                         R"("k":2}}})",
                     "FormatError"}),
    [](const auto &info) { return std::string(info.param.name); });

// Only login gets a queued answer; the other four calls run on whatever the fixture answers when
// its queue is empty. The checks below go by index, so the order of the calls here fixes which
// request each block looks at.
TEST_F(Fixture, RequestShapeOfEachVerb)
{
    DeviceInfo device{"dev-1", "windows", "PC 名"};
    http.enqueueJson(200, R"({"code":0,"data":{"access":"a","refresh":"r","user":)"
                          R"({"id":"u1","wexa_no":100001,"account":"13800000000"}}})");
    const AuthData auth = runTask(rest.login("13800000000", "secret-pw", device));
    runTask(rest._get("/v1/me/x", "tok"));
    runTask(rest._post("/v1/nothing", std::nullopt, "tok"));
    runTask(rest.deleteJson("/v1/thing/1", "tok"));
    runTask(rest.putJson("/v1/thing/1", Json{{"b", 1}, {"a", 2}}, ""));

    // ASSERT rather than EXPECT: with fewer requests the indexing below would run out of range.
    ASSERT_EQ(http.requests().size(), 5);
    const auto &login = http.requests()[0];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.target, "/v1/auth/login");
    EXPECT_EQ(login.header("content-type"), "application/json");
    EXPECT_FALSE(login.hasHeader("authorization"));
    EXPECT_EQ(login.body.toStdString(),
              R"({"account":"13800000000","password":"secret-pw","device":{"device_id":"dev-1",)"
              R"("platform":"windows","name":"PC 名","app_version":"0.4.0-m3"}})");
    EXPECT_EQ(auth.user.wexaNo, 100001);
    // The answer holds no role, so this value is the default for a user record without one.
    EXPECT_EQ(auth.user.role, "user");

    const auto &get = http.requests()[1];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.header("authorization"), "Bearer tok");
    // The JSON content type is sent even though a GET has no body.
    EXPECT_EQ(get.header("content-type"), "application/json");
    EXPECT_TRUE(get.body.isEmpty());
    // A POST without a value sends the JSON literal null, not an empty body; the DELETE below does
    // send an empty one.
    EXPECT_EQ(http.requests()[2].body, "null");
    EXPECT_EQ(http.requests()[3].method, "DELETE");
    EXPECT_TRUE(http.requests()[3].body.isEmpty());
    EXPECT_EQ(http.requests()[4].method, "PUT");
    // Json keeps insertion order, so "b" stays ahead of "a".
    EXPECT_EQ(http.requests()[4].body, R"({"b":1,"a":2})");
    // An empty token leaves the header out altogether. Uploads differ: they send the header with
    // nothing after "Bearer ".
    EXPECT_FALSE(http.requests()[4].hasHeader("authorization"));
}

// Login needs wexa_no to be present and to be a number: leaving it out and sending it as "7" both
// end in FormatError. Refresh is looser about the user, which may be absent altogether.
TEST_F(Fixture, AuthRecordsAreReadStrictly)
{
    http.enqueueJson(200, R"({"code":0,"data":{"access":"a","refresh":"r","user":)"
                          R"({"id":"u1","account":"x"}}})");
    EXPECT_EQ(apiText([&] { runTask(rest.login("x", "p", {})); }), "FormatError");
    http.enqueueJson(200, R"({"code":0,"data":{"access":"a","refresh":"r","user":)"
                          R"({"id":"u1","wexa_no":"7","account":"x"}}})");
    EXPECT_EQ(apiText([&] { runTask(rest.login("x", "p", {})); }), "FormatError");
    http.enqueueJson(200, R"({"code":0,"data":{"access":"a2","refresh":"r2"}})");
    // The answer has no user object, so the tokens are read and the user fields keep their
    // defaults, an empty id and number 0.
    const AuthData refreshed = runTask(rest.refresh("r"));
    EXPECT_EQ(refreshed.access, "a2");
    EXPECT_EQ(refreshed.user.id, "");
    EXPECT_EQ(refreshed.user.wexaNo, 0);
    EXPECT_EQ(http.requests().last().body, R"({"refresh":"r"})");
    // For me() the record sits under data.user, not directly in data.
    http.enqueueJson(200, R"({"code":0,"data":{"user":{"id":"u","wexa_no":5,"account":"a",)"
                          R"("role":"admin","nickname":"N","avatar_file_id":"f"}}})");
    const UserInfo me = runTask(rest.me("tok"));
    EXPECT_EQ(me.role, "admin");
    EXPECT_EQ(me.avatarFileId, "f");
}

struct RetryCase {
    const char *name;
    // Also decides the HTTP status of the first answer: text starting with '{' is sent with 200,
    // other text with 401.
    QByteArray firstAnswer;
    // Empty means the call is made without a token, which rules out a refresh.
    QString bearer;
    std::optional<QString> refreshed; // nullopt: the refresher throws
    // Where this is 2, refreshed must hold a value, since the test dereferences it to check the
    // second request.
    int expectedRequests;
    int expectedRefreshes;
    std::string expected;
};

class RetryAfterRefresh : public Fixture, public ::testing::WithParamInterface<RetryCase>
{
};

// Three answers are queued whatever the case needs. A client that repeats too often reaches the
// third one, so it fails both on the text, which would be {"ok":true}, and on the request count.
TEST_P(RetryAfterRefresh, OneRefreshAndOneRepeatAtMost)
{
    const RetryCase &c = GetParam();
    int refreshes = 0;
    // The coroutine reaches its captures through the stored lambda, and rest outlives the locals
    // they refer to. No refresh may therefore still be running when the test body ends.
    rest.setTokenRefresher([&]() -> QCoro::Task<std::optional<QString>> {
        ++refreshes;
        // The co_return below makes this lambda a coroutine, so the exception is kept in the task
        // and surfaces where the client awaits it, not at the call itself.
        if (!c.refreshed)
            throw ApiException(10008, "revoked");
        co_return c.refreshed;
    });
    http.enqueueJson(c.firstAnswer.startsWith('{') ? 200 : 401, c.firstAnswer);
    http.enqueueJson(200, R"({"code":10001,"msg":"still expired"})");
    http.enqueueJson(200, R"({"code":0,"data":{"ok":true}})");
    // The second answer is only reached on a retry; a third request would get the success.
    std::string got;
    try {
        got = runTask(rest._get("/v1/me", c.bearer)).dump();
    } catch (const ApiException &e) {
        got = e.what();
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(http.requests().size(), c.expectedRequests);
    EXPECT_EQ(refreshes, c.expectedRefreshes);
    // The repeat must carry the new token, not the one passed to _get.
    if (c.expectedRequests == 2) {
        EXPECT_EQ(http.requests()[1].header("authorization"), "Bearer " + c.refreshed->toUtf8());
    }
}

// A refresh needs both code 10001 in the body and a non-empty bearer; HTTP status 401 alone does
// not start one. A repeat also needs a non-empty new token. When the refresh fails, the caller
// sees the first error, 10001, and not the refresher's own 10008. When the repeat fails with 10001
// again, that second error is final.
INSTANTIATE_TEST_SUITE_P(
    Rest, RetryAfterRefresh,
    ::testing::Values(RetryCase{"RetriedOnceWithNewToken", R"({"code":10001,"msg":"expired"})",
                                "old", "new", 2, 1, "ApiException(10001): still expired"},
                      RetryCase{"EmptyTokenGivesFirstError", R"({"code":10001,"msg":"expired"})",
                                "old", "", 1, 1, "ApiException(10001): expired"},
                      RetryCase{"FailingRefresherGivesFirstError",
                                R"({"code":10001,"msg":"expired"})", "old", std::nullopt, 1, 1,
                                "ApiException(10001): expired"},
                      RetryCase{"NoBearerNoRetry", R"({"code":10001,"msg":"expired"})", "", "new",
                                1, 0, "ApiException(10001): expired"},
                      RetryCase{"OtherCodeNoRetry", R"({"code":10002,"msg":"locked"})", "old",
                                "new", 1, 0, "ApiException(10002): locked"},
                      RetryCase{"Status401TextNoRetry", "denied", "old", "new", 1, 0,
                                "ApiException(50001): HTTP 401"}),
    [](const auto &info) { return std::string(info.param.name); });

// Covers the successful repeat of a POST: the body has to be kept until the second attempt, which
// sends it again unchanged under the new token.
TEST_F(Fixture, RetrySucceedsWithRefreshedToken)
{
    rest.setTokenRefresher([]() -> QCoro::Task<std::optional<QString>> { co_return "fresh"; });
    http.enqueueJson(200, R"({"code":10001,"msg":"expired"})");
    http.enqueueJson(200, R"({"code":0,"data":{"n":1}})");
    EXPECT_EQ(runTask(rest._post("/v1/p", Json{{"k", "v"}}, "old")).dump(), R"({"n":1})");
    ASSERT_EQ(http.requests().size(), 2);
    EXPECT_EQ(http.requests()[1].body, R"({"k":"v"})");
    EXPECT_EQ(http.requests()[1].header("authorization"), "Bearer fresh");
}

// Takes no Fixture, because the point is a port where no server answers. A token and a refresher
// are both present, so the zero count shows that a transport failure is not taken for an expired
// token.
TEST(RestTransport, UnreachableServerIsANetworkErrorAndNotRetried)
{
    RestClient rest(QStringLiteral("http://127.0.0.1:%1").arg(wexa::testing::freePort()));
    int refreshes = 0;
    rest.setTokenRefresher([&]() -> QCoro::Task<std::optional<QString>> {
        ++refreshes;
        co_return "x";
    });
    EXPECT_THROW(runTask(rest._get("/v1/me", "tok")), NetworkException);
    EXPECT_EQ(refreshes, 0);
}

TEST_F(Fixture, UploadStreamsTheFileUnchanged)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // 3 * 1048576 + 7 = 3145735 bytes. The extra 7 keep the size from being a multiple of a
    // power-of-two block, so the last block is a partial one.
    QByteArray content(3 * 1024 * 1024 + 7, '\0');
    // The pattern repeats every 251 bytes. As 251 is prime, it never lines up with power-of-two
    // blocks: moving 4096 bytes shifts it by 4096 % 251 = 80, so a lost or swapped block changes
    // the content.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 31 % 251);
    file.write(content);
    // The client gets only the file name, so the bytes must have left this object's buffer before
    // the upload reads the file.
    file.flush();

    rest.setTokenRefresher([]() -> QCoro::Task<std::optional<QString>> { co_return "fresh"; });
    // Makes the first upload fail as expired, so the file has to be sent a second time from its
    // beginning.
    http.enqueueJson(200, R"({"code":10001,"msg":"expired"})");
    http.enqueueJson(200, R"({"code":0,"data":{"id":"m1.ogg","size":3145735}})");
    const Json data =
        runTask(rest.uploadMediaFile("old", file.fileName(), "voice", "audio/wav", 4200));
    EXPECT_EQ(data["id"], "m1.ogg");
    ASSERT_EQ(http.requests().size(), 2);
    // Both attempts must be complete and alike; a repeat that went on from the old read position
    // would send a short or empty body.
    for (const auto &request : http.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/media?kind=voice");
        EXPECT_EQ(request.header("content-type"), "audio/wav");
        EXPECT_EQ(request.header("x-duration-ms"), "4200");
        EXPECT_EQ(request.header("content-length"), QByteArray::number(content.size()));
        // The size is announced by Content-Length, and chunked encoding would replace that header.
        EXPECT_FALSE(request.hasHeader("transfer-encoding"));
        // EXPECT_TRUE on the comparison keeps a mismatch from printing megabytes of data.
        EXPECT_TRUE(request.body == content);
    }
    EXPECT_EQ(http.requests()[1].header("authorization"), "Bearer fresh");

    http.enqueueJson(200, R"({"code":0,"data":{}})");
    // The duration is left out and goes over the wire as 0. The empty token still yields an
    // Authorization header, with nothing after "Bearer ".
    runTask(rest.uploadMediaFile("", file.fileName(), "file", "application/octet-stream"));
    EXPECT_EQ(http.requests().last().header("authorization"), "Bearer ");
    EXPECT_EQ(http.requests().last().header("x-duration-ms"), "0");
}

TEST_F(Fixture, DownloadsGiveBytesOrStatusErrors)
{
    // The length is passed because the data starts with a zero byte, where a constructor without
    // it would stop and give an empty array.
    http.enqueue({200, QByteArray("\x00\x01binary", 8), "application/octet-stream"});
    EXPECT_EQ(runTask(rest.downloadMedia("tok", "abc.jpg")), QByteArray("\x00\x01binary", 8));
    EXPECT_EQ(http.requests()[0].target, "/v1/media/abc.jpg");
    EXPECT_EQ(http.requests()[0].header("authorization"), "Bearer tok");

    http.enqueueJson(404, R"({"code":40401,"msg":"gone"})");
    // A failed download takes its code from the JSON body but its text from the status, so "gone"
    // does not appear. Without a JSON body the code falls back to 50001, as in the next check.
    EXPECT_EQ(apiText([&] { runTask(rest.downloadFile("tok", "/v1/x")); }),
              "ApiException(40401): HTTP 404");
    http.enqueueJson(500, "oops");
    EXPECT_EQ(apiText([&] { runTask(rest.downloadFile("tok", "/v1/x")); }),
              "ApiException(50001): HTTP 500");

    // A hostile id stays one path segment below /v1/media/.
    http.enqueue({200, "x", "application/octet-stream"});
    runTask(rest.downloadMedia("tok", "../v1/me?x#y"));
    // The characters / ? and # become %2F, %3F and %23, so none of them can end the segment or
    // start a query or fragment.
    EXPECT_EQ(http.requests().last().target, "/v1/media/..%2Fv1%2Fme%3Fx%23y");
    // Dots are not escaped, so a bare ".." would still mean the parent path. It is refused
    // instead, as is "." below.
    EXPECT_THROW(runTask(rest.downloadMedia("tok", "..")), FormatError);
    // Media URLs for screens follow the same rule.
    EXPECT_EQ(RestClient::mediaPath("a/../b?c"), "/v1/media/a%2F..%2Fb%3Fc");
    EXPECT_THROW(RestClient::mediaPath("."), FormatError);
}

// A connection dropped before the announced Content-Length arrived is a transport failure,
// never a complete answer, even when the part that arrived reads as one.
TEST_F(Fixture, TruncatedBodyIsANetworkError)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("upload");
    file.flush();
    int refreshes = 0;
    rest.setTokenRefresher([&]() -> QCoro::Task<std::optional<QString>> {
        ++refreshes;
        co_return "fresh";
    });
    // The three calls cover a raw download, a JSON answer and a streamed upload, which must all
    // treat a short body alike.
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"downloadFile", [&] { runTask(rest.downloadFile("tok", "/v1/media/a")); }},
        {"_get", [&] { runTask(rest._get("/v1/me", "tok")); }},
        {"uploadMediaFile",
         [&] { runTask(rest.uploadMediaFile("tok", file.fileName(), "file", "text/plain")); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        // Starts each round with an empty request list, so the count of 1 below belongs to this
        // call only.
        http.clear();
        // The last field announces 4096 bytes while the body has 20. Those 20 form a valid success
        // envelope, so only the length shows that something is missing.
        http.enqueue({200, R"({"code":0,"data":{}})", "application/json", 4096});
        EXPECT_THROW(call(), NetworkException);
        EXPECT_EQ(http.requests().size(), 1) << "not retried";
    }
    EXPECT_EQ(refreshes, 0);
}

// Here the 401 carries a JSON body with code 10001, and that code starts the refresh. The second
// answer is not JSON and is handed back as raw bytes.
TEST_F(Fixture, DownloadRetriesOnceAfterRefresh)
{
    rest.setTokenRefresher([]() -> QCoro::Task<std::optional<QString>> { co_return "fresh"; });
    http.enqueueJson(401, R"({"code":10001,"msg":"expired"})");
    http.enqueue({200, "bytes", "application/octet-stream"});
    EXPECT_EQ(runTask(rest.downloadFile("old", "/v1/media/a")), "bytes");
    ASSERT_EQ(http.requests().size(), 2);
    EXPECT_EQ(http.requests()[1].header("authorization"), "Bearer fresh");
}

TEST(RestConversions, MsOf)
{
    // Must come before the conversions, since the case without a zone is read in local time. The
    // setting stays in force for the rest of the process.
    qputenv("TZ", "Asia/Shanghai");
    struct Case {
        Json value;
        std::optional<qint64> expected;
    };
    // Numbers are taken as milliseconds and lose their fraction, strings are parsed as dates, and
    // the other types tried here give nullopt. 11:04:05.678+08:00 minus 8 hours is 03:04:05.678Z,
    // hence the same result for both. 23:59:59.9995 on the last day of 1969 is -0.5 ms, which must
    // become -1, where cutting off the fraction would give 0.
    const std::vector<Case> cases = {
        {Json(1700000000123LL), 1700000000123LL},
        {Json(12.7), 12},
        {Json("1970-01-01T00:00:01Z"), 1000},
        {Json("2024-01-02T03:04:05.678Z"), 1704164645678LL},
        {Json("2024-01-02T11:04:05.678+08:00"), 1704164645678LL},
        {Json("2024-01-02 03:04:05Z"), 1704164645000LL},
        {Json("1969-12-31T23:59:59.9995Z"), -1},        // rounded toward negative infinity
        {Json("2024-01-02T11:04:05"), 1704164645000LL}, // no zone: local time (UTC+8)
        {Json("not a date"), std::nullopt},
        {Json("2024-13-40T00:00:00Z"), std::nullopt},
        {Json("999999-12-31T23:59:59.999999Z"), 31494784780799999LL}, // six-digit year
        {Json("+999999-12-31T23:59:59.999Z"), 31494784780799999LL},
        {Json(true), std::nullopt},
        {Json(nullptr), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RestClient::msOf(c.value), c.expected) << c.value.dump();
    EXPECT_EQ(RestClient::msOf(std::optional<Json>()), std::nullopt);
}

// Expiry is given in seconds and returned in milliseconds. A result of 0 means that no expiry
// could be read, whatever the reason.
TEST(RestConversions, JwtExpiry)
{
    // Builds header.payload.signature with "h" and "s" as dummies, so the expiry must come from
    // the middle part alone. The payload is base64url without padding, as tokens carry it.
    const auto token = [](const QByteArray &payload) {
        return QStringLiteral("h.") +
               QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding |
                                                    QByteArray::OmitTrailingEquals)) +
               QStringLiteral(".s");
    };
    EXPECT_EQ(RestClient::_jwtExpiresAtMs(token(R"({"sub":"u","exp":1700000000})")),
              1700000000000LL);
    // The fraction survives: 1700000000.5 * 1000 = 1700000000500.
    EXPECT_EQ(RestClient::_jwtExpiresAtMs(token(R"({"exp":1700000000.5})")), 1700000000500LL);
    EXPECT_EQ(RestClient::_jwtExpiresAtMs("a.b"), 0);
    EXPECT_EQ(RestClient::_jwtExpiresAtMs(token("not json")), 0);
    EXPECT_EQ(RestClient::_jwtExpiresAtMs(token(R"({"sub":"u"})")), 0);
    // A number written as a string is not accepted, so it counts as no expiry.
    EXPECT_EQ(RestClient::_jwtExpiresAtMs(token(R"({"exp":"1700000000"})")), 0);
    EXPECT_EQ(RestClient::_jwtExpiresAtMs("h.@@@.s"), 0);
    // Expiries beyond any real time saturate instead of overflowing.
    const qint64 limitMs = std::numeric_limits<qint64>::max() / 4;
    // 100000000000000000 s is 10^20 ms, beyond the 9.2 * 10^18 a qint64 can hold. The second value
    // is the largest unsigned 64-bit integer, which would turn into -1 if cast to signed, and the
    // third fits only a double.
    for (const char *huge :
         {R"({"exp":100000000000000000})", R"({"exp":18446744073709551615})", R"({"exp":1e300})"}) {
        const qint64 ms = RestClient::_jwtExpiresAtMs(token(huge));
        // limitMs is 2^61 - 1, where neighbouring doubles lie hundreds apart, so the check allows
        // 1000 either way for rounding.
        EXPECT_GT(ms, limitMs - 1000) << huge;
        EXPECT_LE(ms, limitMs + 1000) << huge;
    }
    EXPECT_LT(RestClient::_jwtExpiresAtMs(token(R"({"exp":-100000000000000000})")),
              -limitMs + 1000);
}

TEST(AuthSessionValues, WsUrlAndDisplayName)
{
    // https becomes wss and http becomes ws. A leading "api." turns into "ws.", port 8080 moves to
    // 8081, other ports stay, and a path in the base URL is dropped in favour of /ws.
    const std::vector<std::pair<QString, QString>> urls = {
        {"https://api.wexa.example", "wss://ws.wexa.example/ws"},
        {"http://127.0.0.1:8080", "ws://127.0.0.1:8081/ws"},
        {"https://chat.example:9443", "wss://chat.example:9443/ws"},
        {"http://localhost:5000/base", "ws://localhost:5000/ws"},
    };
    for (const auto &[base, ws] : urls) {
        AuthSession s;
        s.baseUrl = base;
        EXPECT_EQ(s.wsUrl(), ws) << base.toStdString();
    }
    // The fields are filled from the weakest name to the strongest: the number shows only without
    // an account, the account only without a nickname. Setting them in another order would hide
    // the earlier steps.
    AuthSession s;
    s.wexaNo = 100023;
    EXPECT_EQ(s.displayName(), "Wexa号 100023");
    s.account = "13800000000";
    EXPECT_EQ(s.displayName(), "13800000000");
    s.nickname = "小明";
    EXPECT_EQ(s.displayName(), "小明");
    EXPECT_FALSE(s.isAdmin());
    s.role = "admin";
    EXPECT_TRUE(s.isAdmin());
}
