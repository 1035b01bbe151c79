// The update check: version rules as tables, the manifest kept as received, and every answer
// of the update service against the HTTP fixture.
#include "api_exception.h"
#include "http_fixture.h"
#include "run_task.h"
#include "update/update_check.h"
#include "update/update_version.h"

#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace wexa;
using wexa::testing::HttpFixture;
using wexa::testing::runTask;

namespace
{

// Checks how the updater decides that a version is newer, what it keeps of a manifest, and how it
// turns service replies into a manifest, nothing or an exception. The version and manifest tests
// work on literal payloads, which manifestWith wraps in a document with a fixed sig. The
// UpdateCheck tests run the real request against a local HTTP fixture: a reply is queued first,
// then check() runs the task to its end. The expected results rest on a running version of 0.4.6,
// so raising it shifts the tables.
UpdateManifest manifestWith(const std::string &payload)
{
    return UpdateManifest(Json::parse(R"({"payload":)" + payload + R"(,"sig":"x"})"));
}

TEST(UpdateVersion, NewerThanTheRunningVersion)
{
    // The rows fit a comparison of the first three parts as numbers, where a missing or unreadable
    // part counts as 0. So 0.4.10 beats 0.4.6 because 10 > 6, 0.4.7-beta reads as 0.4.0 and loses,
    // while 1.0.0-rc1 reads as 1.0.0 and wins. A fourth part changes nothing, and a number too
    // large for the integer type does not count as newer.
    const struct {
        const char *version;
        bool newer;
    } cases[] = {
        {"0.4.7", true},       {"0.4.10", true},  {"0.5", true},
        {"1.0.0-rc1", true},   {"v0.4.7", true},  {"+0.4.7", true},
        {"0.4.6", false},      {"0.4.06", false}, {"0.4.6.1", false},
        {"0.4.7-beta", false}, {"0.4.5", false},  {"0.3.99", false},
        {"", false},           {"0..7", false},   {"0.4", false},
        {"-1.9.9", false},     {"0.4.+7", true},  {"99999999999999999999.0.0", false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // text names the row.
    for (const auto &c : cases)
        EXPECT_EQ(versionNewer(QString::fromUtf8(c.version)), c.newer) << c.version;
}

TEST(UpdateVersion, MandatoryExactlyWhenTheMinimumIsNewer)
{
    // The minimum is measured against the running version, not the offered one: 0.4.6 equals it
    // and does not force the update, 0.4.7 does. A bare "1" is accepted and ranks above 0.4.6.
    const struct {
        const char *payload;
        bool mandatory;
    } cases[] = {
        {R"({"version":"0.5.0"})", false},
        {R"({"version":"0.5.0","min_version":null})", false},
        {R"({"version":"0.5.0","min_version":"0.4.6"})", false},
        {R"({"version":"0.5.0","min_version":"0.4.7"})", true},
        {R"({"version":"0.5.0","min_version":"1"})", true},
        // The service's own flag plays no part.
        {R"({"version":"0.5.0","mandatory":true})", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isUpdateMandatory(manifestWith(c.payload)), c.mandatory) << c.payload;
}

TEST(UpdateVersion, PushesThatConcernThisApp)
{
    // A missing product or platform matches, as does an empty platform, but a given value must
    // match in case too. The version must still be newer, and a wrong type or a payload that is
    // not an object gives false instead of throwing.
    const struct {
        const char *payload;
        bool applies;
    } cases[] = {
        {R"({"product":"wexa","platform":"windows","version":"0.4.7"})", true},
        {R"({"version":"0.4.7"})", true},
        {R"({"platform":"","version":"0.5"})", true},
        {R"({"product":"other","version":"0.4.7"})", false},
        {R"({"platform":"macos","version":"0.4.7"})", false},
        {R"({"platform":"Windows","version":"0.4.7"})", false},
        {R"({"version":"0.4.6"})", false},
        {R"({"version":""})", false},
        {R"({"product":"wexa"})", false},
        {R"({"version":7})", false},
        {R"([1])", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(updatePushApplies(Json::parse(c.payload)), c.applies) << c.payload;
}

TEST(UpdateManifest, KeepsTheDocumentAsReceived)
{
    // Odd key order, unknown keys, non-ASCII text and an unsigned 64-bit number survive.
    const std::string text =
        R"({"sig":"c2ln","payload":{"version":"0.4.7","zeta":1,"notes_url":"https://x/说明",)"
        R"("sha256":"ABCDEF","size":12,"url":"http://h/a.exe","big":18446744073709551615},)"
        R"("extra":[1,{"b":2,"a":1}]})";
    const auto data = json::readBounded(text);
    // Stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(data);
    const UpdateManifest manifest(*data);
    // The big value is 2^64 - 1, which neither a signed 64-bit integer nor a double can hold
    // exactly, so the text matches only if it is kept as unsigned.
    EXPECT_EQ(manifest.documentText(), text);
    EXPECT_EQ(manifest.version(), "0.4.7");
    // Only the accessor lowers the case; the document text above still holds ABCDEF.
    EXPECT_EQ(manifest.sha256(), "abcdef");
    EXPECT_EQ(manifest.size(), 12);
    EXPECT_EQ(manifest.url(), "http://h/a.exe");
    EXPECT_EQ(manifest.notesUrl(), QStringLiteral("https://x/说明"));
    // A missing minimum reads as the lowest version, so it never makes an update mandatory.
    EXPECT_EQ(manifest.minVersion(), "0.0.0");

    // Construction accepts a payload with bad or missing fields; the error comes when a required
    // field is read. Here version has the wrong type, url and size are absent, and the optional
    // notes_url falls back to empty text.
    const UpdateManifest bare = manifestWith(R"({"version":7})");
    EXPECT_THROW(bare.version(), FormatError);
    EXPECT_THROW(bare.url(), FormatError);
    EXPECT_THROW(bare.size(), FormatError);
    EXPECT_EQ(bare.notesUrl(), "");

    // null is the same as a missing key, as the updater reads it.
    const UpdateManifest nulls = manifestWith(R"({"version":"0.4.7","notes_url":null,)"
                                              R"("min_version":null})");
    EXPECT_EQ(nulls.notesUrl(), "");
    EXPECT_EQ(nulls.minVersion(), "0.0.0");
}

// GoogleTest builds a new fixture object for each test, so queued replies and recorded requests do
// not carry over.
class UpdateCheck : public ::testing::Test
{
protected:
    HttpFixture http;

    std::optional<UpdateManifest> check() { return runTask(checkForUpdates(http.baseUrl())); }
};

TEST_F(UpdateCheck, AsksTheEndpointWithoutSession)
{
    http.enqueueJson(200, R"({"code":0,"data":{"payload":{"version":"0.4.7"},"sig":"s"}})");
    const auto manifest = check();
    ASSERT_TRUE(manifest);
    // The manifest is the data object alone, without the surrounding code field.
    EXPECT_EQ(manifest->documentText(), R"({"payload":{"version":"0.4.7"},"sig":"s"})");
    // Must be an ASSERT, because first() on an empty list is invalid.
    ASSERT_EQ(http.requests().size(), 1);
    const auto &request = http.requests().first();
    EXPECT_EQ(request.method, "GET");
    const QUrl target(QString::fromLatin1(request.target));
    EXPECT_EQ(target.path(), "/v1/updates/wexa/stable");
    const QUrlQuery query(target);
    // Fixing the count at three makes the test fail if another parameter is ever sent along.
    EXPECT_EQ(query.queryItems().size(), 3);
    EXPECT_EQ(query.queryItemValue("platform"), "windows");
    EXPECT_EQ(query.queryItemValue("arch"), "x64");
    EXPECT_EQ(query.queryItemValue("current_version"), "0.4.6");
    EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST_F(UpdateCheck, NotNewerIsNothing)
{
    // These payloads have no sig, url or size, and still give an empty result rather than an
    // exception: an offer that is not newer ends the check before those fields matter.
    for (const char *version : {"0.4.6", "0.4.6.9", "0.4.7-beta", "0.1"}) {
        http.enqueueJson(200, QByteArray(R"({"code":0,"data":{"payload":{"version":")") + version +
                                  R"("}}})");
        EXPECT_FALSE(check()) << version;
    }
}

TEST_F(UpdateCheck, FailuresCarryTheirTexts)
{
    // Update rows are failures with a text for the user; Format rows are bodies or version fields
    // that cannot be read, where only the exception type is compared.
    enum Kind { Update, Format };
    // The HTTP status is judged before the body: 503 fails although its code is 0, and 204 fails
    // although it is a success status. With status 200 a nonzero code fails, using msg if there is
    // one and the number otherwise; a missing or null code shows as -1.
    const struct {
        const char *name;
        int status;
        QByteArray body;
        Kind kind;
        QString message;
    } cases[] = {
        {"status", 503, R"({"code":0})", Update, QStringLiteral("服务器返回 503")},
        {"status 204", 204, "", Update, QStringLiteral("服务器返回 204")},
        {"msg", 200, R"({"code":42,"msg":"渠道已关闭"})", Update, QStringLiteral("渠道已关闭")},
        {"code only", 200, R"({"code":7})", Update, QStringLiteral("接口错误 7")},
        {"no code", 200, R"({"data":{}})", Update, QStringLiteral("接口错误 -1")},
        {"null code", 200, R"({"code":null})", Update, QStringLiteral("接口错误 -1")},
        {"null data", 200, R"({"code":0,"data":null})", Update, QStringLiteral("清单格式不正确")},
        {"no data", 200, R"({"code":0})", Update, QStringLiteral("清单格式不正确")},
        {"no payload", 200, R"({"code":0,"data":{"sig":"s"}})", Update,
         QStringLiteral("清单格式不正确")},
        {"payload text", 200, R"({"code":0,"data":{"payload":"x"}})", Update,
         QStringLiteral("清单格式不正确")},
        {"not json", 200, "<html>", Format, {}},
        {"array", 200, "[1,2]", Format, {}},
        {"version number", 200, R"({"code":0,"data":{"payload":{"version":7}}})", Format, {}},
        {"no version", 200, R"({"code":0,"data":{"payload":{}}})", Format, {}},
    };
    for (const auto &c : cases) {
        http.enqueueJson(c.status, c.body);
        // Any other exception type escapes both handlers and fails the whole test.
        try {
            check();
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const UpdateException &e) {
            EXPECT_EQ(c.kind, Update) << c.name;
            EXPECT_EQ(e.message, c.message) << c.name;
        } catch (const FormatError &) {
            EXPECT_EQ(c.kind, Format) << c.name;
        }
    }
}

TEST_F(UpdateCheck, SilentServiceAndNoServiceAreNetworkFailures)
{
    QTcpServer mute; // accepts and never answers
    // Without a port argument the system picks a free one, which is read back for the URL below.
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));
    const QString muteUrl = QStringLiteral("http://127.0.0.1:%1").arg(mute.serverPort());
    // The connection succeeds but no reply comes, so only the 300 ms limit ends the wait.
    EXPECT_THROW(runTask(checkForUpdates(muteUrl, std::chrono::milliseconds(300))),
                 NetworkException);
    // Closing the listener makes the same address refuse connections, which covers the second kind
    // of network failure.
    mute.close();
    EXPECT_THROW(runTask(checkForUpdates(muteUrl)), NetworkException);
}

} // namespace
