#pragma once

#include "database.h"
#include "json.h"

#include <cstdint>
#include <string>

namespace wexa::server::code
{
// A refusal whose message the user reads as it is.
inline constexpr int bizRefused = 30001;
} // namespace wexa::server::code

namespace wexa::server::biz
{

// Runs the CREATE … IF NOT EXISTS statements of a module's tables; each module owns its own.
void ensureTables(Database &db, const char *sql);

// A text field with surrounding white space removed; empty (or missing) refused with 40001
// when required.
std::string requiredText(const Json &body, const char *key, std::size_t maxChars,
                         bool multiline = false);
std::string optionalText(const Json &body, const char *key, std::size_t maxChars,
                         bool multiline = false);

// A new id for a module's row: the prefix and 24 random hex digits.
std::string newId(const char *prefix);

// Whether either user blocked the other.
bool blockedEitherWay(Database &db, const std::string &a, const std::string &b);

} // namespace wexa::server::biz
