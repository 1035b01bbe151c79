#pragma once

#include <QString>

namespace wexa::platform
{

// The per-user application support directory that holds "wexa.sqlite" and the app's own
// files. WEXA_DATA_DIR, when set and non-empty, replaces it (tests point it at a temporary
// directory). The directory is not created here.
QString appDataDir();

// The per-user local application data directory (%LOCALAPPDATA% on Windows). The
// environment variable LOCALAPPDATA overrides it on every platform.
QString localAppDataDir();

// The root of the update work directory: LOCALAPPDATA when set and non-empty; on Windows
// nothing else (empty), elsewhere the per-user data directory (XDG_DATA_HOME).
QString updateRootDir();

// The directory for temporary files.
QString tempDir();

} // namespace wexa::platform
