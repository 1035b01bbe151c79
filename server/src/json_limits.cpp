/*
 * Checks the size and nesting of JSON text before parsing, so that parseBoundedObject never hands
 * the parser text beyond its limits.
 */
#include "json_limits.h"

namespace wexa::server
{

std::size_t jsonNesting(std::string_view text, std::size_t stopAbove)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside strings do not count, nor does an escaped quote end one: {"a":"[["} has
        // depth 1.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > deepest) {
                deepest = depth;
                // One level too many settles the answer, so the rest is not scanned.
                if (deepest > stopAbove)
                    return deepest;
            }
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::optional<Json> parseBoundedObject(std::string_view text, std::size_t maxBytes,
                                       std::size_t maxDepth)
{
    if (text.size() > maxBytes || jsonNesting(text, maxDepth) > maxDepth)
        return std::nullopt;
    // Malformed text gives a discarded value instead of an exception, and is_object refuses it.
    Json value = Json::parse(text, nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    return value;
}

} // namespace wexa::server
