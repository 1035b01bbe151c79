/*
 * Reads the light or dark choice from the registry and sets it on the window's title bar through
 * DWM. The theme object also filters the application's native messages and reads the registry
 * again when its own window is told of a colour change. An absent value changes nothing.
 */
#include "title_bar_theme.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <qt_windows.h>

#include <dwmapi.h>

#include <cwchar>

namespace wexa::platform
{

namespace
{

constexpr DWORD kImmersiveDarkModeAttribute = 20;
constexpr UINT kColorizationChanged = 0x0320; // WM_DWMCOLORIZATIONCOLORCHANGED

std::optional<quint32> appsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return quint32(value);
}

class RegistryTitleBarTheme : public TitleBarTheme, public QAbstractNativeEventFilter
{
public:
    explicit RegistryTitleBarTheme(QWindow *window) : TitleBarTheme(window)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
        // This first apply() runs inside the constructor, before a caller of follow() can connect
        // to applied(); the starting value has to be read from dark().
        refresh();
    }
    ~RegistryTitleBarTheme() override
    {
        // The application object may already be gone when the window is destroyed during exit.
        if (auto *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG" || !window())
            return false;
        const auto *msg = static_cast<const MSG *>(message);
        if (msg->hwnd != reinterpret_cast<HWND>(window()->winId()))
            return false;
        // WM_SETTINGCHANGE may come with a null lParam, so that is tested before the text is
        // compared.
        const bool themeChanged = msg->message == kColorizationChanged ||
                                  (msg->message == WM_SETTINGCHANGE && msg->lParam &&
                                   std::wcscmp(reinterpret_cast<const wchar_t *>(msg->lParam),
                                               L"ImmersiveColorSet") == 0);
        if (themeChanged)
            refresh();
        // The message is only observed; false lets Qt handle it as usual.
        return false;
    }

private:
    void refresh()
    {
        // An unreadable value leaves the title bar as it is.
        if (const auto value = appsUseLightTheme())
            apply(darkFromAppsUseLightTheme(value));
    }
};

} // namespace

TitleBarTheme *TitleBarTheme::follow(QWindow *window)
{
    return new RegistryTitleBarTheme(window);
}

void applyDarkTitleBar(QWindow *window, bool dark)
{
    // The attribute is a four-byte BOOL, so a one-byte bool would pass the wrong size.
    const BOOL value = dark ? TRUE : FALSE;
    DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), kImmersiveDarkModeAttribute,
                          &value, sizeof(value));
}

} // namespace wexa::platform
