#pragma once

#include <nlohmann/json.hpp>

namespace wexa::server
{

// Wire JSON keeps key order and exact 64-bit integers.
using Json = nlohmann::ordered_json;

} // namespace wexa::server
