/*
 * Turns a drag into a 2048 move, or into none when it is too short or too slow.
 */
#include "swipe_rule.h"

#include <cmath>

namespace wexa
{

std::optional<Game2048::Direction> swipeDirection(double dx, double dy, qint64 elapsedMs)
{
    if (elapsedMs <= 0)
        return std::nullopt;
    // A tie counts as horizontal: (20, 20) gives Right.
    const bool horizontal = std::abs(dx) >= std::abs(dy);
    const double distance = horizontal ? dx : dy;
    if (std::abs(distance) < kSwipeSlop)
        return std::nullopt;
    // Per second, from milliseconds: 30 pixels in 200 ms is 150, a move; in 400 ms it is 75, none.
    const double speed = std::abs(distance) * 1000.0 / double(elapsedMs);
    if (speed < kSwipeSpeed)
        return std::nullopt;
    using D = Game2048::Direction;
    if (horizontal)
        return distance > 0 ? D::Right : D::Left;
    return distance > 0 ? D::Down : D::Up;
}

} // namespace wexa
