// Entry arguments: only well-formed text reaches the app; anything else becomes "".
#include "entry_arguments.h"

#include <gtest/gtest.h>

using wexa::host::entryArguments;
using wexa::host::utf16ToUtf8OrEmpty;
using wexa::host::utf8OrEmpty;

namespace
{

TEST(EntryArguments, KeepsWellFormedUtf8AndEmptiesTheRest)
{
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"plain", "plain"},
        {"--flag=a b", "--flag=a b"},
        {"", ""},
        {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"}, // 中文
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                 // outside the BMP
        {"\xff\xfe", ""},                                         // not UTF-8 at all
        {"ok\xc3", ""},                                           // cut-off sequence
        {"\xc0\xaf", ""},                                         // overlong "/"
        {"\xed\xa0\x80", ""},                                     // encoded surrogate
        {"\xf4\x90\x80\x80", ""},                                 // past U+10FFFF
        {"\xe4\x41\x41", ""},                                     // bad continuation
    };
    for (const auto &[input, expected] : cases) {
        SCOPED_TRACE(input.toHex().toStdString());
        EXPECT_EQ(utf8OrEmpty(input), expected);
    }
}

TEST(EntryArguments, ConvertsUtf16AndEmptiesUnpairedSurrogates)
{
    const std::pair<std::u16string, QByteArray> cases[] = {
        {u"plain", "plain"},
        {u"\u4e2d\u6587", "\xe4\xb8\xad\xe6\x96\x87"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)), ""},        // lone high surrogate
        {u"a" + std::u16string(1, char16_t(0xDE00)), ""}, // lone low surrogate
        {std::u16string{char16_t(0xD83D), u'x'}, ""},     // high followed by no low
    };
    for (const auto &[input, expected] : cases) {
        SCOPED_TRACE(QString::fromStdU16String(input).toStdString());
        EXPECT_EQ(utf16ToUtf8OrEmpty(QStringView(input)), expected);
    }
    // At most 32,767 units are read.
    const QString longArgument(40000, QLatin1Char('x'));
    EXPECT_EQ(utf16ToUtf8OrEmpty(longArgument).size(), 32767);
}

#ifndef Q_OS_WIN
TEST(EntryArguments, DropsTheProgramPathAndKeepsTheOrder)
{
    const char *argv[] = {"/opt/wexa/wexa_app", "b", "\xff", "a", nullptr};
    EXPECT_EQ(entryArguments(4, argv), (QList<QByteArray>{"b", "", "a"}));
    EXPECT_TRUE(entryArguments(1, argv).isEmpty());
}
#endif

} // namespace
