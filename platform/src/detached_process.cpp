#include "detached_process.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace wexa::platform
{

bool startDetachedProcess(const QString &program, const QStringList &args,
                          const QString &workingDir)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(workingDir);
    process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    // A console program started from a GUI process would otherwise open a console window.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *a) {
        a->flags &= ~static_cast<DWORD>(CREATE_NEW_CONSOLE);
        a->flags |= CREATE_NO_WINDOW;
    });
#endif
    return process.startDetached();
}

} // namespace wexa::platform
