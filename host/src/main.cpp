// wexa_app: the program the user starts. It owns the main window and hands everything else
// to the app library in data/ beside it.
#include "entry_arguments.h"
#include "host_window.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include "resource_ids.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <qt_windows.h>

#include <cstdio>

namespace
{

// A stream that already goes somewhere, such as a redirection made by whoever started us.
bool isValidStream(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A GUI program has no console: borrow the parent's (or, under a debugger, open one) so that
// diagnostics reach it. Only streams without a valid handle are reopened on it.
void attachConsole()
{
    const bool outValid = isValidStream(STD_OUTPUT_HANDLE);
    const bool errValid = isValidStream(STD_ERROR_HANDLE);
    if (outValid && errValid)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && !(IsDebuggerPresent() && AllocConsole()))
        return;
    if (!outValid)
        std::freopen("CONOUT$", "w", stdout);
    if (!errValid)
        std::freopen("CONOUT$", "w", stderr);
}

// The window icon from the program's icon group, in each of its sizes.
void useProgramIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const auto handle = static_cast<HICON>(LoadImageW(
            GetModuleHandleW(nullptr), MAKEINTRESOURCEW(WEXA_APP_ICON), IMAGE_ICON, size, size, 0));
        if (!handle)
            continue;
        icon.addPixmap(QPixmap::fromImage(QImage::fromHICON(handle)));
        DestroyIcon(handle);
    }
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
}

} // namespace
#endif

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    attachConsole();
#endif
    // Taken before QApplication strips its own options: the app gets the command line as given.
    const QList<QByteArray> arguments = wexa::host::entryArguments(argc, argv);
    QApplication app(argc, argv);
#ifdef Q_OS_WIN
    useProgramIcon();
#endif

    wexa::host::HostWindow window;
    if (!window.create(wexa::host::appLibraryPath(QCoreApplication::applicationDirPath()),
                       arguments))
        return 1;
    return app.exec();
}
