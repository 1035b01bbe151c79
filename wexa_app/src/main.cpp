#include "app_entry.h"
#include "notifications.h"
#include "shell/wexa_app.h"
#include "ui/theme.h"

#include <QApplication>

#include <cstdio>
#include <exception>

extern "C" Q_DECL_EXPORT QWidget *wexa_app_entry(int argc, const char *const *argv)
{
    // The host's arguments are handed over but the app has no use for them.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    try {
        wexa::theme::install();
        // Started, not awaited: a slow notification service must not hold up the first screen;
        // messages before it answers are simply not shown. init never throws.
        [[maybe_unused]] auto notificationsReady = wexa::LocalNotifications::instance().init();
        return new wexa::WexaApp();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "app entry failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "app entry failed: unknown error\n");
    }
    return nullptr;
}

namespace
{
// The entry must keep exactly the signature the host calls.
[[maybe_unused]] constexpr WexaAppEntry kEntryMatchesContract = &wexa_app_entry;
} // namespace
