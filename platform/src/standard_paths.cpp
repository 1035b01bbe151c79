#include "standard_paths.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

namespace wexa::platform
{

namespace
{
// Fixed folder name so that every process of the app (and its tests) agrees on the location,
// whatever application name the process sets.
constexpr const char *kFolderName = "Wexa";

QString fromEnv(const char *name)
{
    return QDir::cleanPath(qEnvironmentVariable(name));
}
} // namespace

QString appDataDir()
{
    if (!qEnvironmentVariableIsEmpty("WEXA_DATA_DIR"))
        return fromEnv("WEXA_DATA_DIR");
#ifdef Q_OS_WIN
    // Roaming application data, as the platform's application support lookup gives it.
    if (!qEnvironmentVariableIsEmpty("APPDATA"))
        return fromEnv("APPDATA") + QLatin1Char('/') + QLatin1String(kFolderName);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + QLatin1String(kFolderName);
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QLatin1Char('/') + QLatin1String(kFolderName);
#endif
}

QString localAppDataDir()
{
    if (!qEnvironmentVariableIsEmpty("LOCALAPPDATA"))
        return fromEnv("LOCALAPPDATA");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString updateRootDir()
{
    if (!qEnvironmentVariableIsEmpty("LOCALAPPDATA"))
        return fromEnv("LOCALAPPDATA");
#ifdef Q_OS_WIN
    return {};
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}

QString tempDir()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

} // namespace wexa::platform
