#pragma once

#include <cstdint>
#include <string>

namespace wexa::server
{

// A small landscape drawn in code for the demo world, as PNG bytes (stored deflate blocks):
// sky, sun and hills in the colours of the given scene (0 to 2).
std::string demoPicture(int width, int height, int scene);

} // namespace wexa::server
