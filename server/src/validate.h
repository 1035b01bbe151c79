#pragma once

#include "http_types.h"
#include "json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexa::server
{

// Number of code points of valid UTF-8 text; none for invalid UTF-8.
std::optional<std::size_t> utf8Length(std::string_view text);
bool isPhone(std::string_view text);
bool isDigits(std::string_view text);
// Another user's phone number: "138****5678" for a friend, "138******78" for anyone else;
// anything that is not a phone number unchanged.
std::string maskPhone(const std::string &phone, bool friendOfViewer = false);

// The request body as a JSON object; 40001 otherwise.
Json bodyObject(const HttpRequest &request);

// Field readers: a missing key, a wrong type or a value out of bounds is refused with 40001.
// Text is valid UTF-8 with at most maxChars code points and no control characters: C0, DEL,
// C1 and the bidirectional embeddings, overrides and isolates (line breaks and tabs only where
// multiline is true).
std::string textField(const Json &body, const char *key, std::size_t maxChars,
                      bool multiline = false);
std::optional<std::string> optTextField(const Json &body, const char *key, std::size_t maxChars,
                                        bool multiline = false);
bool boolField(const Json &body, const char *key);
std::int64_t intField(const Json &body, const char *key, std::int64_t min, std::int64_t max);
std::vector<std::string> idListField(const Json &body, const char *key, std::size_t maxItems);
// Checks text as textField does, for values that come from elsewhere (path, query, frames).
bool validText(std::string_view text, std::size_t maxChars, bool multiline = false);
// An id made by this server: 1 to 64 characters of [A-Za-z0-9_-].
bool validId(std::string_view text);

std::int64_t queryInt(const HttpRequest &request, const char *key, std::int64_t fallback,
                      std::int64_t min, std::int64_t max);

} // namespace wexa::server
