// A stand-in app library: records the arguments its entry got and finishes its first screen
// one turn of the event loop after the entry returned, as an app that builds it lazily would.
//   WEXA_FIXTURE_ARGS_FILE          file that receives each argument as one hex line
//   WEXA_FIXTURE_NO_VIEW            the entry gives no view
//   WEXA_FIXTURE_CLOSE_WHEN_SHOWN   closes the window as soon as it is shown
#include "app_entry.h"

#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

namespace
{

class CloseWhenShown : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *window = static_cast<QWidget *>(watched)->window();
            QTimer::singleShot(0, window, &QWidget::close);
        }
        return false;
    }
};

} // namespace

extern "C" Q_DECL_EXPORT QWidget *wexa_app_entry(int argc, const char *const *argv)
{
    if (qEnvironmentVariableIsSet("WEXA_FIXTURE_NO_VIEW"))
        return nullptr;
    if (const QString path = qEnvironmentVariable("WEXA_FIXTURE_ARGS_FILE"); !path.isEmpty()) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            for (int i = 0; i < argc; ++i)
                out.write(QByteArray(argv[i]).toHex() + '\n');
        }
    }
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("fixture-view"));
    // Asks for no focus itself: the host must still hand it the keyboard.
    view->setFocusPolicy(Qt::NoFocus);
    QMetaObject::invokeMethod(
        view, [view] { view->setProperty("screenBuilt", true); }, Qt::QueuedConnection);
    if (qEnvironmentVariableIsSet("WEXA_FIXTURE_CLOSE_WHEN_SHOWN"))
        view->installEventFilter(new CloseWhenShown(view));
    return view;
}
