/*
 * Builds request paths in which an id stays a single segment.
 */
#include "path_segment.h"

#include "json_read.h"

#include <QUrl>

namespace wexa
{

QString pathSegment(const QString &id)
{
    // The encoding below leaves dots unchanged, so dot segments have to be refused here.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw FormatError("invalid id in a request path: \"" + id.toStdString() + "\"");
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString idPath(const char *prefix, const QString &id, const char *suffix)
{
    return QLatin1String(prefix) + pathSegment(id) + QLatin1String(suffix);
}

} // namespace wexa
