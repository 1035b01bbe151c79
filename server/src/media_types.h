#pragma once

#include <string>
#include <string_view>

namespace wexa::server
{

// Bytes of a file's head that mediaTypeFits looks at.
inline constexpr std::size_t mediaSniffBytes = 16;

// Whether an upload of `kind` may carry content type `mime` (lower case, no parameters) and
// starts with `head`. Images, voice notes and videos are shown by clients, so they must be a
// type of their kind whose signature matches; a "file" is opaque and any type fits.
bool mediaTypeFits(const std::string &kind, const std::string &mime, std::string_view head);

} // namespace wexa::server
