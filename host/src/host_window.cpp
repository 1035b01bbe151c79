#include "host_window.h"

#include "app_entry.h"
#include "title_bar_theme.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <vector>

namespace wexa::host
{

QString appLibraryPath(const QString &programDir)
{
#ifdef Q_OS_WIN
    return programDir + QStringLiteral("/data/app.dll");
#else
    return programDir + QStringLiteral("/data/app.so");
#endif
}

HostWindow::HostWindow()
{
    setWindowTitle(QStringLiteral("Wexa"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

bool HostWindow::create(const QString &appLibraryPath, const QList<QByteArray> &entryArguments)
{
    move(kWindowOrigin);
    resize(kWindowSize);
    // The native window exists from here on, still hidden, so its title bar can be themed
    // before it is first mapped.
    winId();
    if (!windowHandle())
        return false;
    _fitOuterSize();
    _theme = platform::TitleBarTheme::follow(windowHandle());

    _view = _createView(appLibraryPath, entryArguments);
    if (!_view) {
        std::fputs("Failed to create view controller.\n", stderr);
        std::fflush(stderr);
        return false;
    }
    _view->setParent(this);
    layout()->addWidget(_view);
    _view->setFocus(Qt::OtherFocusReason);

    // Work the app's entry queued while building its first screen runs before this.
    QMetaObject::invokeMethod(this, &HostWindow::_showFirstScreen, Qt::QueuedConnection);
    return true;
}

QWidget *HostWindow::_createView(const QString &appLibraryPath,
                                 const QList<QByteArray> &entryArguments)
{
    _library.setFileName(appLibraryPath);
    // Unresolved symbols fail the load instead of a later call.
    _library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!_library.load())
        return nullptr;
    auto entry = reinterpret_cast<WexaAppEntry>(_library.resolve(kAppEntrySymbol));
    if (!entry)
        return nullptr;
    std::vector<const char *> argv;
    argv.reserve(entryArguments.size() + 1);
    for (const QByteArray &argument : entryArguments)
        argv.push_back(argument.constData());
    argv.push_back(nullptr);
    return entry(int(entryArguments.size()), argv.data());
}

void HostWindow::_showFirstScreen()
{
    if (!_view)
        return;
    _view->ensurePolished();
    layout()->activate();
    show();
    // Some window managers add the frame only once the window is mapped.
    if (size() == _fittedClientSize)
        _fitOuterSize();
}

void HostWindow::_fitOuterSize()
{
    // The window's size counts its frame; Qt sizes the client area.
    _fittedClientSize = kWindowSize.shrunkBy(windowHandle()->frameMargins());
    resize(_fittedClientSize);
}

void HostWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !_view)
        return;
    // The keyboard belongs to the view; where inside it is the view's business.
    QWidget *focus = QApplication::focusWidget();
    if (focus != _view && !_view->isAncestorOf(focus))
        _view->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace wexa::host
