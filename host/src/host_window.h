#pragma once

#include <QLibrary>
#include <QPointer>
#include <QWidget>

namespace wexa::platform
{
class TitleBarTheme;
}

namespace wexa::host
{

inline constexpr QPoint kWindowOrigin{10, 10};
inline constexpr QSize kWindowSize{1280, 800};

// data/app.so (app.dll on Windows) in the given program directory.
QString appLibraryPath(const QString &programDir);

// The one top-level window: runs the app library's entry, embeds the view it returns as the
// whole client area and shows itself once the app's first screen is built. Its outer
// geometry (frame included) is kWindowOrigin and kWindowSize in logical pixels; Qt maps it to
// the monitor's scale.
class HostWindow : public QWidget
{
    Q_OBJECT
public:
    HostWindow();

    // False, after writing "Failed to create view controller." to standard error, when the
    // library cannot be loaded, lacks the entry or its entry gives no view.
    bool create(const QString &appLibraryPath, const QList<QByteArray> &entryArguments);

    QWidget *view() const { return _view; }
    platform::TitleBarTheme *titleBarTheme() const { return _theme; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *_createView(const QString &appLibraryPath, const QList<QByteArray> &entryArguments);
    void _showFirstScreen();
    void _fitOuterSize();

    QLibrary _library;
    QPointer<QWidget> _view;
    platform::TitleBarTheme *_theme = nullptr;
    QSize _fittedClientSize;
};

} // namespace wexa::host
