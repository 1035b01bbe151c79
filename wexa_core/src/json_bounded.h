#pragma once

// The one reader of JSON from outside (REST answers, channel payloads, stored content).
// Free of Qt so that the fuzz targets link it alone.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wexa
{

// Wire and stored JSON: keeps key order and exact 64-bit integers.
using Json = nlohmann::ordered_json;

// A malformed answer or record: a required key missing, or a value of the wrong type.
class FormatError : public std::runtime_error
{
public:
    explicit FormatError(const std::string &what) : std::runtime_error(what) {}
};

// Well-formed JSON beyond the reader's bounds (nesting or keys per object).
class JsonLimitError : public FormatError
{
public:
    using FormatError::FormatError;
};

namespace json
{

// Copying, dumping and destroying a value recurse once per level, so nesting is bounded
// before anything is built. Inserting into an ordered object scans its keys, so their number
// is bounded too.
inline constexpr int kMaxDepth = 64;
inline constexpr std::size_t kMaxKeys = 1024;

// Reads JSON text: strict UTF-8 (a byte-order mark is refused), nothing after the value.
// nullopt when the text is not JSON; JsonLimitError when it is JSON beyond the bounds.
std::optional<Json> readBounded(std::string_view text);

} // namespace json
} // namespace wexa
