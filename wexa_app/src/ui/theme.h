#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

// The app's look in one place: one light theme, used whatever the system's preference is.
// Screens pick a look by setting the dynamic property "role" on a widget (see styleSheet());
// they never repeat colours or sizes.
namespace wexa::theme
{

inline const QColor kBrandGreen{0x07, 0xC1, 0x60};
inline const QColor kBrandGreenHover{0x06, 0xAD, 0x56};
inline const QColor kBrandGreenPressed{0x05, 0x99, 0x4C};
inline const QColor kScaffoldBackground{0xF2, 0xF2, 0xF2};
inline const QColor kLoginBackground{0xED, 0xED, 0xED};
inline const QColor kAppBarBackground{0xED, 0xED, 0xED};
inline const QColor kAppBarText{0x1A, 0x1A, 0x1A};
inline const QColor kNavigationBackground{0xF7, 0xF7, 0xF7};
// The navigation bar's selection indicator: the brand green at 15 % opacity.
inline const QColor kNavigationIndicator{0x07, 0xC1, 0x60, 38};
inline const QColor kDivider{0xDE, 0xDE, 0xDE};
// Grey text readable on every background of the theme (at least 4.5:1 on 0xEDEDED).
inline const QColor kSecondaryText{0x6B, 0x6B, 0x6B};
// Green for text and thin strokes on light backgrounds (links, text buttons, tonal buttons):
// the brand green itself is too light for text (2.4:1 on white).
inline const QColor kGreenText{0x05, 0x80, 0x3F};
// The keyboard focus ring: at least 3:1 against white and the grey backgrounds.
inline const QColor kFocusRing{0x05, 0x8B, 0x45};
inline constexpr int kFocusRingWidth = 2;
inline const QColor kHintIcon{0xC8, 0xC8, 0xC8};
// Red for error texts and destructive buttons (at least 4.5:1 with white).
inline const QColor kError{0xD3, 0x2F, 0x2F};
inline const QColor kErrorHover{0xC6, 0x28, 0x28};
inline const QColor kErrorPressed{0xB7, 0x1C, 0x1C};
// A state that is about to drop something (a voice note about to be cancelled).
inline const QColor kWarning{0xFA, 0x9D, 0x3B};
// Red badges with white counts (at least 4.5:1).
inline const QColor kBadge{0xD3, 0x2F, 0x2F};
inline const QColor kSelectedRow{0xDE, 0xDE, 0xDE};
inline const QColor kHoverRow{0xE9, 0xE9, 0xE9};

inline constexpr int kNavigationLabelPointSize = 11;
inline constexpr int kBodyPointSize = 10;
inline constexpr int kTitlePointSize = 13;
inline constexpr int kDialogTitlePointSize = 17;
inline constexpr int kThemeAnimationMs = 200;
inline constexpr int kAppBarHeight = 48;
// At and above this logical width the window uses its wide layouts.
inline constexpr int kWideWidth = 900;

// The light palette built from the colours above.
QPalette palette();
// The platform's CJK user-interface font at the body size.
QFont uiFont();
// The one style sheet of the app; widgets choose a look through their "role" property.
// Buttons: no role (outlined, the secondary button), "primary" (filled), "tonal" (pale
// filled), "text", "destructive" (filled red) and "textDanger" (a red text button).
QString styleSheet();
// Installs palette, font and style sheet application-wide; safe to call more than once.
void install();
// Sets a widget's "role" and re-polishes it so that a change takes effect at once.
void setRole(QWidget *widget, const char *role);
// The extended floating button (icon and text over the page's corner): a primary button with
// round ends.
void setFloating(QWidget *button);

} // namespace wexa::theme
