#pragma once

// How screen readers meet the kit's own controls: the navigation bar is a tab list and its
// buttons are tabs (selected when current), not check boxes. Installed once by theme::install.
namespace wexa
{

void installKitAccessibility();

} // namespace wexa
