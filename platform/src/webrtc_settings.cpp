/*
 * Reads each call-media setting from the environment anew on every call, so a changed variable
 * shows at the next call.
 */
#include "webrtc_settings.h"

namespace wexa::platform
{

namespace
{
// A variable that is unset, empty or only blanks yields the fallback.
QString fromEnvironment(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? fallback : value;
}
} // namespace

QString videoSourceDescription()
{
#ifdef Q_OS_WIN
    const QString camera = QStringLiteral("mfvideosrc");
#else
    const QString camera = QStringLiteral("v4l2src");
#endif
    return fromEnvironment("WEXA_VIDEO_SOURCE", camera);
}

QString videoCapsDescription()
{
    return fromEnvironment("WEXA_VIDEO_CAPS",
                           QStringLiteral("video/x-raw,width=640,height=480,framerate=30/1"));
}

QStringList iceLocalAddresses()
{
    QStringList out;
    for (const QString &a : qEnvironmentVariable("WEXA_ICE_ADDRESSES").split(QLatin1Char(',')))
        if (!a.trimmed().isEmpty())
            out << a.trimmed();
    return out;
}

} // namespace wexa::platform
