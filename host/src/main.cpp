// wexa_app: the program the user starts. It owns the main window and hands everything else
// to the app library in data/ beside it.
#include "entry_arguments.h"
#include "host_window.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <cstdio>
#endif

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // A GUI program has no console; borrow the parent's so diagnostics reach it.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
#endif
    // Taken before QApplication strips its own options: the app gets the command line as given.
    const QList<QByteArray> arguments = wexa::host::entryArguments(argc, argv);
    QApplication app(argc, argv);

    wexa::host::HostWindow window;
    if (!window.create(wexa::host::appLibraryPath(QCoreApplication::applicationDirPath()),
                       arguments))
        return 1;
    return app.exec();
}
