/*
 * Checks untrusted input before handlers use it: text encoding, ids, phone numbers, JSON body
 * fields and query numbers. The plain checks return a bool or an empty optional, while the field
 * readers call them and throw through invalid(), which names the offending key. Body readers
 * expect an object, which bodyObject ensures. Nothing here keeps state.
 */
#include "validate.h"

#include "errors.h"

#include <charconv>

namespace wexa::server
{

namespace
{
// Being noreturn lets the readers go on to use an iterator or optional after the check without an
// else branch.
[[noreturn]] void invalid(const char *key)
{
    throw ApiError(code::badRequest, std::string("invalid field: ") + key);
}
} // namespace

std::optional<std::size_t> utf8Length(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return std::nullopt;
        }
        // The last continuation byte sits at i + extra and must lie inside the text, so a sequence
        // cut off at the end is refused before it is read.
        if (i + extra >= text.size())
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) |
            // 0x29 = 0xE9. The overlong C0 80 yields 0 and fails the check below.
            cp = (cp << 6) | (n & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
            (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        i += extra + 1;
        ++count;
    }
    return count;
}

bool isDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isPhone(std::string_view text)
{
    // The length test comes first, so the two index reads stay in bounds; after isDigits, the
    // second digit can only be 3 to 9.
    return text.size() == 11 && isDigits(text) && text[0] == '1' && text[1] >= '3';
}

std::string maskPhone(const std::string &phone, bool friendOfViewer)
{
    if (phone.size() != 11 || phone[0] != '1')
        return phone;
    // Both forms keep eleven characters: 3 + 4 + 4 for a friend, 3 + 6 + 2 otherwise.
    return friendOfViewer ? phone.substr(0, 3) + "****" + phone.substr(7)
                          : phone.substr(0, 3) + "******" + phone.substr(9);
}

Json bodyObject(const HttpRequest &request)
{
    // With exceptions off, a syntax error yields a discarded value, which is not an object and so
    // fails the same check as an array or a number.
    Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object())
        throw ApiError(code::badRequest, "the body must be a JSON object");
    return body;
}

bool validText(std::string_view text, std::size_t maxChars, bool multiline)
{
    // The limit counts code points, whereas the loop below goes through bytes.
    const auto length = utf8Length(text);
    if (!length || *length > maxChars)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if ((u < 0x20 && !(multiline && (u == '\n' || u == '\r' || u == '\t'))) || u == 0x7F)
            return false;
        // Continuation bytes run from 80 to BF, so C2 and E2 can only be lead bytes here. U+202E,
        // for example, is E2 80 AE and is caught by the first range below.
        if (u != 0xC2 && u != 0xE2)
            continue;
        // Valid UTF-8 (checked above), so the continuation bytes are there.
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        // C1 controls U+0080..U+009F.
        if (u == 0xC2 && b1 <= 0x9F)
            return false;
        // Bidirectional embeddings and overrides U+202A..U+202E, isolates U+2066..U+2069:
        // they reorder what follows, so a name could pose as another.
        if (u == 0xE2) {
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            if ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) ||
                (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9))
                return false;
        }
    }
    return true;
}

bool validId(std::string_view text)
{
    if (text.empty() || text.size() > 64)
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            return false;
    return true;
}

std::string textField(const Json &body, const char *key, std::size_t maxChars, bool multiline)
{
    // An explicit null counts as missing and is refused here. An empty string passes, so callers
    // that need content must check for it.
    auto value = optTextField(body, key, maxChars, multiline);
    if (!value)
        invalid(key);
    return *value;
}

std::optional<std::string> optTextField(const Json &body, const char *key, std::size_t maxChars,
                                        bool multiline)
{
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string() || !validText(it->get_ref<const std::string &>(), maxChars, multiline))
        invalid(key);
    return it->get<std::string>();
}

bool boolField(const Json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_boolean())
        invalid(key);
    return it->get<bool>();
}

std::int64_t intField(const Json &body, const char *key, std::int64_t min, std::int64_t max)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_number_integer())
        invalid(key);
    // A value above INT64_MAX would turn negative in the conversion below and could then pass the
    // range check: 2^63 would become the lowest int64.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX)
        invalid(key);
    const auto value = it->get<std::int64_t>();
    if (value < min || value > max)
        invalid(key);
    return value;
}

std::vector<std::string> idListField(const Json &body, const char *key, std::size_t maxItems)
{
    // A missing key or null means an empty list, not an error. Duplicates and order are kept as
    // sent.
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return {};
    if (!it->is_array() || it->size() > maxItems)
        invalid(key);
    std::vector<std::string> out;
    for (const auto &item : *it) {
        if (!item.is_string() || !validId(item.get_ref<const std::string &>()))
            invalid(key);
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::int64_t queryInt(const HttpRequest &request, const char *key, std::int64_t fallback,
                      std::int64_t min, std::int64_t max)
{
    const auto it = request.query.find(key);
    // The fallback is returned as it is, without a check against min and max.
    if (it == request.query.end() || it->second.empty())
        return fallback;
    std::int64_t value = 0;
    const auto &text = it->second;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end pointer must be compared
    // too: "12x" parses as 12 but leaves the x. Overflow is reported through ec.
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        invalid(key);
    return value;
}

} // namespace wexa::server
