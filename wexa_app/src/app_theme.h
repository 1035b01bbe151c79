#pragma once

#include <QColor>

// The app's colours: one light theme, used whatever the system's preference is.
namespace wexa::theme
{

inline const QColor kBrandGreen{0x07, 0xC1, 0x60};
inline const QColor kScaffoldBackground{0xF2, 0xF2, 0xF2};
inline const QColor kAppBarBackground{0xED, 0xED, 0xED};
inline const QColor kAppBarText{0x1A, 0x1A, 0x1A};
inline const QColor kNavigationBackground{0xF7, 0xF7, 0xF7};
// The navigation bar's selection indicator: the brand green at 15 % opacity.
inline const QColor kNavigationIndicator{0x07, 0xC1, 0x60, 38};
inline constexpr int kNavigationLabelPointSize = 11;
inline constexpr int kThemeAnimationMs = 200;

} // namespace wexa::theme
