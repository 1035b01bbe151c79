#pragma once

#include "update_manifest.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

namespace wexa
{

inline constexpr std::chrono::milliseconds kDownloadHeadLimit{30000};
// A body from which no byte arrives for this long has failed.
inline constexpr std::chrono::milliseconds kDownloadStallLimit{30000};

// The per-user update work directory ("Wexa/updates" below LOCALAPPDATA, or the user's data
// directory where that variable is not set off Windows). Not created here. Fails with
// "无法定位 LOCALAPPDATA" when there is no root.
QString updateWorkDir();

// Where installers are downloaded: "installer" in the work directory, apart from the updater's
// copy. Not created here.
QString installerDir();

// The installer's file name: the last segment of the URL's path, percent-decoded, when it is a
// plain file name (nothing that could leave the folder or that a Windows file name cannot hold)
// of a program ("<name>.exe", not a device name); empty otherwise.
QString installerFileName(const QString &url);

// SHA-256 of a file's content as 64 lower-case hex characters, read as a stream.
QString _sha256File(const QString &path);

using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

// Streams the manifest's installer into installerDir() as "<name>.part", checks size and
// SHA-256, and renames it to "<name>". The final path. Fails with UpdateException for a bad
// status, size (a body longer than the size is cut off there) or hash (the ".part" file removed
// for the last two) and with NetworkException when no answer begins within headLimit, no byte
// of the body arrives for stallLimit or the body breaks off (the ".part" file kept).
QCoro::Task<QString> downloadInstaller(UpdateManifest manifest, DownloadProgress onProgress,
                                       std::chrono::milliseconds headLimit = kDownloadHeadLimit,
                                       std::chrono::milliseconds stallLimit = kDownloadStallLimit);

} // namespace wexa
