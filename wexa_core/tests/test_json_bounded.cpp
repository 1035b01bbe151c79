// The one reader of outside JSON: what it builds, and where it stops.
#include "json_bounded.h"

#include <gtest/gtest.h>

#include <string>

using namespace wexa;

namespace
{

std::string nested(int levels)
{
    return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']');
}

std::string wide(int keys)
{
    std::string out = "{";
    for (int i = 0; i < keys; ++i)
        out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return out + "}";
}

// "limit", "malformed" or the compact value read.
std::string outcome(const std::string &text)
{
    try {
        const auto value = json::readBounded(text);
        return value ? value->dump() : "malformed";
    } catch (const JsonLimitError &) {
        return "limit";
    }
}

} // namespace

TEST(JsonBounded, ReadsWithinTheBoundsAndStopsBeyond)
{
    struct Case {
        const char *name;
        std::string text;
        std::string expected; // "limit", "malformed" or the dumped value
    };
    const Case cases[] = {
        {"KeyOrderAndBigInts", R"({"z":18446744073709551615,"a":-1,"f":1.5})",
         R"({"z":18446744073709551615,"a":-1,"f":1.5})"},
        {"RepeatedKeyKeepsPlaceTakesLastValue", R"({"b":1,"a":2,"b":3})", R"({"b":3,"a":2})"},
        {"Scalar", "5", "5"},
        {"AtDepthLimit", nested(64), nested(64)},
        {"BeyondDepthLimit", nested(65), "limit"},
        {"DeepInsideObjects", "{\"a\":{\"b\":" + nested(63) + "}}", "limit"},
        {"UnterminatedFarTooDeep", std::string(1000000, '['), "limit"},
        {"AtKeyLimit", wide(1024), wide(1024)},
        {"BeyondKeyLimit", wide(1025), "limit"},
        {"WideObjectNested", "[[{\"x\":" + wide(1025) + "}]]", "limit"},
        {"ByteOrderMark", "\xEF\xBB\xBF{}", "malformed"},
        {"IllFormedUtf8", "[\"\xC3\x28\"]", "malformed"},
        {"Trailing", "{} {}", "malformed"},
        {"Empty", "", "malformed"},
        {"Unterminated", "{\"a\":[1,", "malformed"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outcome(c.text), c.expected) << c.name;
}

// Many small objects side by side stay linear to build (a reader that rescans the parent after
// every member would not finish here); the ctest time-out is the hang guard.
TEST(JsonBounded, LongListsOfObjectsAreRead)
{
    std::string text = "[";
    constexpr int kCount = 300000;
    for (int i = 0; i < kCount; ++i)
        text += i ? ",{}" : "{}";
    text += "]";
    const auto value = json::readBounded(text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->size(), std::size_t(kCount));
}
