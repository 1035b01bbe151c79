#pragma once

#include <QString>
#include <QStringList>

namespace wexa::platform
{

// Starts program with args in workingDir as a process of its own: no console window, not
// waited for, and not ended with this process. False when it could not be started.
bool startDetachedProcess(const QString &program, const QStringList &args,
                          const QString &workingDir);

} // namespace wexa::platform
