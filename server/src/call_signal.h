#pragma once

#include "json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wexa::server
{

// A call-signalling payload as the server forwards it: only the keys the call protocol uses,
// each of its expected type; anything else a client put in is dropped.
struct CallSignal {
    static constexpr std::size_t maxBytes = 64 * 1024;
    static constexpr std::size_t maxDepth = 4;

    std::string conversationId;
    std::string toUserId;
    Json body; // conversation_id, to_user_id and the known optional keys, in that order
};

// None when the payload is too large, too deep, not a JSON object, or lacks the two ids.
std::optional<CallSignal> readCallSignal(std::string_view payload);

} // namespace wexa::server
