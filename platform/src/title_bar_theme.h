#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <optional>

namespace wexa::platform
{

// Windows: the DWORD "AppsUseLightTheme" of the Personalize key; 0 asks for dark, 1 or an
// absent value means the light default.
bool darkFromAppsUseLightTheme(std::optional<quint32> value);

// Linux: the portal's "color-scheme" (0 no preference, 1 prefer dark, 2 prefer light).
bool darkFromPortalColorScheme(std::optional<quint32> value);

// Keeps a top-level window's title bar in step with the system's light/dark preference:
// applied once at start and again whenever the preference changes. A child of the window.
class TitleBarTheme : public QObject
{
    Q_OBJECT
public:
    static TitleBarTheme *follow(QWindow *window);

    // The last decision applied; false (the light default) until a preference was read.
    bool dark() const { return _dark; }

Q_SIGNALS:
    void applied(bool dark);

protected:
    explicit TitleBarTheme(QWindow *window);
    void apply(bool dark);
    QWindow *window() const { return _window; }

private:
    QPointer<QWindow> _window;
    bool _dark = false;
};

// Sets the native window's dark title-bar variant; a no-op where the platform has none.
void applyDarkTitleBar(QWindow *window, bool dark);

} // namespace wexa::platform
