/*
 * Decides from the text of a link alone, without opening it, whether it can be played in the app
 * and whether it may be shared, and formats playing times.
 */
#include "media_link_rules.h"

#include <QStringList>

#include <algorithm>

namespace wexa
{

namespace
{
bool endsWithAny(const QString &url, const QStringList &extensions)
{
    // Lower case and the cut at "?" turn "Clip.MP4?x=1" into "clip.mp4". A "#" part is not cut
    // off, so "clip.mp4#t=5" does not match.
    const QString path = url.toLower().section(QLatin1Char('?'), 0, 0);
    for (const QString &extension : extensions)
        if (path.endsWith(extension))
            return true;
    return false;
}
} // namespace

bool isVideoLink(const QString &url)
{
    return endsWithAny(url, {QStringLiteral(".mp4"), QStringLiteral(".m4v"), QStringLiteral(".mov"),
                             QStringLiteral(".webm")});
}

bool isAudioLink(const QString &url)
{
    return endsWithAny(url,
                       {QStringLiteral(".mp3"), QStringLiteral(".m4a"), QStringLiteral(".aac"),
                        QStringLiteral(".flac"), QStringLiteral(".wav"), QStringLiteral(".ogg")});
}

bool playsInApp(const QString &kind, const QString &url)
{
    if (kind == QLatin1String("music"))
        return isAudioLink(url);
    if (kind == QLatin1String("video"))
        return isVideoLink(url);
    return false;
}

bool isShareableLink(const QString &url)
{
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
        return false;
    if (url.size() > 1000)
        return false;
    // Refuses characters up to and including the space, and 0x7f. An empty link has already failed
    // the prefix test.
    return std::none_of(url.begin(), url.end(),
                        [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7f; });
}

QString playTime(qint64 ms)
{
    // Negative times count as 0 and fractions are dropped: 3,725,000 ms is 3725 s, shown as
    // "62:05".
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace wexa
