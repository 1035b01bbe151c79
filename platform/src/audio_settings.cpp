/*
 * Looks up the audio descriptions in the environment at each call and keeps the outcome of
 * GStreamer's initialisation for the whole process.
 */
#include "audio_settings.h"

#include <gst/gst.h>

#include <mutex>

namespace wexa::platform
{

namespace
{
QString fromEnvironment(const char *name, const char *fallback)
{
    // A blank value counts as unset, and " fakesink " becomes "fakesink".
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}
} // namespace

QString audioSourceDescription()
{
    return fromEnvironment("WEXA_AUDIO_SOURCE", "autoaudiosrc");
}

QString audioSinkDescription()
{
    return fromEnvironment("WEXA_AUDIO_SINK", "autoaudiosink");
}

bool initAudio(QString *error)
{
    static std::once_flag once;
    static bool ok = false;
    static QString failure;
    // Concurrent first callers wait here. Nothing writes ok or failure afterwards, so reading them
    // needs no lock, and a failure is never retried.
    std::call_once(once, [] {
        GError *err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err);
        if (!ok) {
            failure = err ? QString::fromUtf8(err->message) : QStringLiteral("GStreamer unusable");
            g_clear_error(&err);
        }
    });
    if (!ok && error)
        *error = failure;
    return ok;
}

} // namespace wexa::platform
