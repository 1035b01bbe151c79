#pragma once

#include "json.h"

#include <optional>
#include <string>

namespace wexa::server::jwt
{

// HS256 token of the claims.
std::string sign(const Json &claims, const std::string &secret);

// The claims of a well-formed HS256 token whose signature matches and whose "exp" (seconds)
// lies after nowMs; none otherwise.
std::optional<Json> verify(const std::string &token, const std::string &secret, std::int64_t nowMs);

} // namespace wexa::server::jwt
