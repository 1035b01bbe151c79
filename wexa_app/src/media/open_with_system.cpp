/*
 * Refuses anything that is not an existing file, directories included, then gives the desktop its
 * absolute path as a URL.
 */
#include "open_with_system.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace wexa
{

bool openWithSystem(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

} // namespace wexa
