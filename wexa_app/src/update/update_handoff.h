#pragma once

#include "update_manifest.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

namespace wexa
{

// The updater's file name, in the install directory and in the work directory.
#ifdef Q_OS_WIN
inline constexpr const char *kUpdaterFileName = "wexa-updater.exe";
#else
inline constexpr const char *kUpdaterFileName = "wexa-updater";
#endif

struct HandoffOptions {
    // The running program file; its directory is the install directory. Empty: this process's.
    QString appExe;
    std::chrono::milliseconds exitDelay{800};
    // Ends the process; returns only where a test puts something else here.
    std::function<void(int)> exit;
};

// Copies the updater into the work directory, writes the manifest's document there as
// "manifest.json", starts the updater detached with the installer and the directories, waits
// and ends the process with code 0. Returns only by failing (UpdateException), unless
// options.exit returns.
QCoro::Task<void> applyUpdate(UpdateManifest manifest, QString installerPath,
                              HandoffOptions options = {});

} // namespace wexa
