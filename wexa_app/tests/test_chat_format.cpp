/*
 * Checks the chat's formatting helpers against literal inputs and outputs, with no server or store
 * involved. Most tests walk a table and print the failing input, so a new case is one more row.
 * The rows sit where behaviour changes: unit steps, odd file names, broken JSON and names reserved
 * by Windows.
 */
#include "format.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace wexa;

// Units step by 1024 and are picked from the byte count before rounding. 1048575 is still below a
// megabyte, so it prints as "1024.0 KB" and not "1.0 MB". Bytes have no decimals, KB and MB one,
// GB two.
TEST(ChatFormat, FormatBytesAtUnitBoundaries)
{
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.00 GB"},
        {1610612736, "1.50 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatBytes(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

// Only the part after the last dot of the last path component counts. "archive.tar.gz" is looked
// up as gz, the dot in "/dir.zip/" is ignored, and a name that merely starts or ends with a dot
// has no extension.
TEST(ChatFormat, MimeForPathByLowerCaseExtension)
{
    const struct {
        const char *path;
        const char *mime;
    } cases[] = {
        {"/tmp/a.JPG", "image/jpeg"},
        {"b.jpeg", "image/jpeg"},
        {"c.Png", "image/png"},
        {"d.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"e.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"f.apk", "application/vnd.android.package-archive"},
        {"g.mp3", "audio/mpeg"},
        {"archive.tar.gz", "application/octet-stream"},
        {"/dir.zip/noextension", "application/octet-stream"},
        {"/home/u/.txt", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mimeForPath(c.path), QString::fromUtf8(c.mime)) << c.path;

    // Unlike mimeForPath, an avatar of an unlisted type is given as JPEG, not as octet-stream.
    EXPECT_EQ(avatarContentType("x.BMP"), "image/jpeg");
    EXPECT_EQ(avatarContentType("x.WebP"), "image/webp");
}

// State 1 hides the content whatever the type, while state 2 leaves it visible. Text that is not
// JSON, or whose "text" is not a string, comes back raw; a type 1 message with only a "name" reads
// as a file.
TEST(ChatFormat, PreviewAndTextOf)
{
    const struct {
        int type;
        const char *content;
        int state;
        const char *preview;
    } cases[] = {
        {1, R"({"text":"你好"})", 0, "你好"},
        {1, "not json", 0, "not json"},
        {1, R"({"text":5})", 0, R"({"text":5})"},
        {5, R"({"text":"通话时长 00:12"})", 0, "通话时长 00:12"},
        {1, R"({"name":"a.pdf"})", 0, "[文件] a.pdf"},
        {2, "{}", 0, "[图片]"},
        {3, R"({"duration":5000})", 0, "[语音]"},
        {4, R"({"name":"a.pdf"})", 0, "[文件]"},
        {4, "garbage", 0, "[文件]"},
        {6, "{}", 0, "[视频]"},
        {9, "raw", 0, "raw"},
        {1, R"({"text":"x"})", 1, "[已撤回的消息]"},
        {4, "{}", 1, "[已撤回的消息]"},
        {1, R"({"text":"x"})", 2, "x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(previewOf(c.type, QString::fromUtf8(c.content), c.state),
                  QString::fromUtf8(c.preview))
            << c.type << " " << c.content;
}

// Milliseconds become whole seconds: 1499 gives 1 and 1500 gives 2. Zero gives the bare label,
// whereas 1 ms still counts as a duration and shows 0.
TEST(ChatFormat, VoicePreviewRoundsHalfAwayFromZero)
{
    EXPECT_EQ(voicePreview(0), "[语音]");
    EXPECT_EQ(voicePreview(1), "语音 0''");
    EXPECT_EQ(voicePreview(1499), "语音 1''");
    EXPECT_EQ(voicePreview(1500), "语音 2''");
}

// An id has 25 characters: "c", sixteen decimal digits and eight lower-case hex digits. Two ids
// made back to back must still differ.
TEST(ChatFormat, ClientMessageIdsHaveTheirShapeAndDiffer)
{
    const QRegularExpression shape("^c[0-9]{16}[0-9a-f]{8}$");
    const QString a = newClientMsgId();
    const QString b = newClientMsgId();
    EXPECT_TRUE(shape.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

// Windows device names are refused in any letter case and with any extension, judged by the part
// before the first dot: "Aux.tar.gz" fails, while "COM10" and "NULL.txt" only resemble one and
// pass.
TEST(ChatFormat, OnlyPlainFileNamesAreMediaIds)
{
    for (const char *ok : {"abc", "a-b_c.d", "0123.jpg", ".x", "CONSOLE", "COM10", "LPT", "xNUL",
                           "com.x", "NULL.txt"})
        EXPECT_TRUE(isPlainFileName(ok)) << ok;
    for (const char *bad :
         {"",    ".",    "..",       "...",  "a.",   "a/b",   "../x",    "a\\b",
          "a b", "é",    "a:b",      "x%2f", "CON",  "con",   "nul.txt", "Aux.tar.gz",
          "PRN", "COM1", "com9.jpg", "LPT1", "lpt0", "COM0.a"})
        EXPECT_FALSE(isPlainFileName(QString::fromUtf8(bad))) << bad;
}

// The expected values are exact strings, so a changed key order fails even though the JSON would
// mean the same.
TEST(ChatFormat, ContentLayoutsKeepKeyOrderAndFallBackToUpload)
{
    EXPECT_EQ(textContent("hi \"you\""), R"({"text":"hi \"you\""})");

    // Fields of the upload answer win over the arguments: size is 10 and not 99, and the duration
    // 2500.7 is cut to 2500 instead of the passed 3000.
    const Json answer =
        Json::parse(R"({"mime":"image/png","size":10,"id":"m1","duration":2500.7})");
    // With nothing in the answer, the local size, type and duration are used and file_id is null.
    const Json empty = Json::object();
    EXPECT_EQ(imageContent(answer, 99, "image/jpeg"),
              R"({"file_id":"m1","size":10,"mime":"image/png"})");
    EXPECT_EQ(imageContent(empty, 99, "image/jpeg"),
              R"({"file_id":null,"size":99,"mime":"image/jpeg"})");
    EXPECT_EQ(voiceContent(answer, 99, "audio/wav", 3000),
              R"({"file_id":"m1","duration":2500,"mime":"image/png","size":10})");
    EXPECT_EQ(voiceContent(empty, 99, "audio/wav", 3000),
              R"({"file_id":null,"duration":3000,"mime":"audio/wav","size":99})");
    EXPECT_EQ(videoContent(empty, 7, "video/mp4"),
              R"({"file_id":null,"duration":0,"mime":"video/mp4","size":7})");
    EXPECT_EQ(fileContent(empty, 7, "application/pdf", "报告.pdf"),
              QString::fromUtf8(
                  R"({"file_id":null,"size":7,"mime":"application/pdf","name":"报告.pdf"})"));
}
