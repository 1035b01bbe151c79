// What wexa-cli prints of other people's names and messages cannot steer the terminal.
#include "cli_output.h"

#include <gtest/gtest.h>

using namespace wexa;
using namespace wexa::cli;

// Covers both escape forms of terminalLine and the text that has to come through unchanged.
TEST(CliOutput, TerminalLinesEscapeControlsAndBidiOverrides)
{
    struct Case {
        QString text;
        QString line;
    };
    // The doubled backslashes on the right are literal ones, so the expected text spells the
    // escape out. The emoji row checks that a surrogate pair survives the unit-by-unit loop.
    const Case cases[] = {
        {QStringLiteral("小明: 你好 ok"), QStringLiteral("小明: 你好 ok")},
        {QStringLiteral("\x1b]0;owned\x07title"), QStringLiteral("\\x1b]0;owned\\x07title")},
        {QStringLiteral("\x1b[2J\x1b[31mred"), QStringLiteral("\\x1b[2J\\x1b[31mred")},
        {QStringLiteral("a\nb\rc\td"), QStringLiteral("a\\x0ab\\x0dc\\x09d")},
        {QStringLiteral("del\u007F csi\u009B[31m nel\u0085"),
         QStringLiteral("del\\x7f csi\\x9b[31m nel\\x85")},
        {QStringLiteral("abc\u202Eexe.txt"), QStringLiteral("abc\\u202eexe.txt")},
        {QStringLiteral("\u2066x\u2069 \u200F\u061C"),
         QStringLiteral("\\u2066x\\u2069 \\u200f\\u061c")},
        {QStringLiteral("emoji \U0001F600 stays"), QStringLiteral("emoji \U0001F600 stays")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(terminalLine(c.text), c.line) << c.text.toStdString();
}

TEST(CliOutput, JsonStaysTheSameValueWithoutRawControls)
{
    Json value = Json::object();
    // ESC is escaped by the JSON dump itself, while U+009B and U+202E are left to terminalJson.
    value["name"] = "\x1b[2J\u00c2\u009b\u202e名";
    value["n"] = 1;
    const QString text = terminalJson(value);
    for (const QChar c : text) {
        EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F) ||
                     c.unicode() == 0x202E)
            << text.toStdString();
    }
    // Parsing back shows that escaping changed only the spelling of the string, not the value.
    const auto again = json::parse(text.toUtf8());
    // Stops the test here on a parse failure, because the next line dereferences the result.
    ASSERT_TRUE(again.has_value()) << text.toStdString();
    EXPECT_EQ(*again, value);
}
