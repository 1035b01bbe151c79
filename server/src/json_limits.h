#pragma once

#include "json.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace wexa::server
{

// Deepest nesting of arrays and objects in JSON text, strings skipped. Scanning stops once
// `stopAbove` is passed, so hostile text costs no more than its prefix.
std::size_t jsonNesting(std::string_view text, std::size_t stopAbove);

// A JSON object from text of at most maxBytes that nests at most maxDepth levels (the object
// itself is level 1); none otherwise. Deep documents are refused before they are built, because
// copying or writing them out recurses once per level.
std::optional<Json> parseBoundedObject(std::string_view text, std::size_t maxBytes,
                                       std::size_t maxDepth);

} // namespace wexa::server
