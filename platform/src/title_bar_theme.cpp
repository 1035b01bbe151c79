/*
 * Turns the system's raw preference values into a dark flag and applies it, recording and
 * announcing the flag even when the window is gone.
 */
#include "title_bar_theme.h"

namespace wexa::platform
{

bool darkFromAppsUseLightTheme(std::optional<quint32> value)
{
    return value.has_value() && *value == 0;
}

bool darkFromPortalColorScheme(std::optional<quint32> value)
{
    return value.has_value() && *value == 1;
}

TitleBarTheme::TitleBarTheme(QWindow *window) : QObject(window), _window(window) {}

void TitleBarTheme::apply(bool dark)
{
    _dark = dark;
    if (_window)
        applyDarkTitleBar(_window, dark);
    Q_EMIT applied(dark);
}

} // namespace wexa::platform
