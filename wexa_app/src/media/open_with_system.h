#pragma once

#include <QString>

namespace wexa
{

// Opens a local file with the program the system associates with its type. The path is
// handed over as one file URL, never through a command interpreter. False when the system
// could not open it.
bool openWithSystem(const QString &path);

} // namespace wexa
