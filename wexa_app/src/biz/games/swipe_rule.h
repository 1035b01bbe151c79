#pragma once

#include "game_2048.h"

#include <QtGlobal>

#include <optional>

namespace wexa
{

// The move a drag makes: along its longer axis, when it covered at least kSwipeSlop logical
// pixels at a speed of at least kSwipeSpeed logical pixels per second; right and down are
// positive. A drag without a duration has no speed and makes no move.
inline constexpr double kSwipeSpeed = 100.0;
inline constexpr double kSwipeSlop = 18.0;
std::optional<Game2048::Direction> swipeDirection(double dx, double dy, qint64 elapsedMs);

} // namespace wexa
