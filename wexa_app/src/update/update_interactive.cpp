/*
 * Asks the update service for a manifest, then tells the outcome in a toast or opens the update
 * dialog and waits until it is gone. A process-wide flag keeps a second dialog from opening; it is
 * tested before the check and again after it. The flag is a plain bool without locking, so the
 * calls belong on the GUI thread.
 */
#include "update_interactive.h"

#include "api_exception.h"
#include "app_config.h"
#include "app_constants.h"
#include "update_dialog.h"
#include "update_settings.h"

#include "ui/transient_message.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QPromise>

#include <memory>

namespace wexa
{

namespace
{

bool dialogOpen = false;

void _toast(QWidget *context, const QString &text)
{
    if (context)
        toast(context, text);
}

// The two known types carry their text as a QString; for others what() is decoded as UTF-8.
QString messageOf(const std::exception &e)
{
    if (const auto *update = dynamic_cast<const UpdateException *>(&e))
        return update->message;
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->message;
    return QString::fromUtf8(e.what());
}

// Completes when the dialog finishes (it is then released) or is destroyed with its window.
QCoro::Task<void> closed(QDialog *dialog)
{
    // Shared, because both connections below hold the promise as well as this frame.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto finish = [promise] {
        // A finished dialog is destroyed later, so this runs twice for it; only the first call
        // completes the promise.
        if (!promise->future().isFinished())
            promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, finish] {
        // Deferred, because the dialog is still emitting its signal here.
        dialog->deleteLater();
        finish();
    });
    QObject::connect(dialog, &QObject::destroyed, finish);
    co_await promise->future();
}

} // namespace

UpdateSettings &updateSettings()
{
    static UpdateSettings settings;
    return settings;
}

bool updateDialogOpen()
{
    return dialogOpen;
}

QCoro::Task<void> checkForUpdatesInteractive(QWidget *context, bool silent, QString baseUrl)
{
    if (dialogOpen)
        co_return;
    // The widget can be destroyed while the check waits; the QPointer then turns null and the
    // result is dropped.
    const QPointer<QWidget> screen = context;
    const UpdateSettings settings = updateSettings();
    // The first non-empty of argument, setting and app configuration wins.
    const QString base = !baseUrl.isEmpty()            ? baseUrl
                         : !settings.baseUrl.isEmpty() ? settings.baseUrl
                                                       : wexa::baseUrl();
    std::optional<UpdateManifest> manifest;
    QString failure;
    bool failed = false;
    try {
        manifest = co_await checkForUpdates(base, settings.checkLimit);
    } catch (const std::exception &e) {
        // Only recorded here; it is told after the test that the widget still exists.
        failed = true;
        failure = messageOf(e);
    }
    if (!screen)
        co_return;
    if (failed) {
        if (!silent)
            _toast(screen, QStringLiteral("检查更新失败：") + failure);
        co_return;
    }
    if (!manifest) {
        if (!silent)
            _toast(screen, QStringLiteral("当前已是最新版本（v%1）").arg(kAppVersion));
        co_return;
    }
    // A push or the timer may have opened one while this check waited.
    if (dialogOpen)
        co_return;
    UpdateDialog *dialog = nullptr;
    try {
        dialog = new UpdateDialog(*manifest, screen->window());
    } catch (const std::exception &e) {
        // The flag is still false at this point, so a dialog that could not be built does not
        // block later checks.
        qWarning().noquote() << QStringLiteral("update dialog failed: ") +
                                    QString::fromUtf8(e.what());
        co_return;
    }
    // Set and cleared by hand, without guard objects in this frame: GCC 12 loses track of
    // such objects across the wait.
    dialogOpen = true;
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once; the wait for the user is in closed().
    dialog->open();
    co_await closed(dialog);
    dialogOpen = false;
}

void startUpdateCheck(QWidget *context, bool silent, QString baseUrl)
{
    // A QCoro task starts running when called and goes on after its Task object is dropped.
    [[maybe_unused]] auto running = checkForUpdatesInteractive(context, silent, std::move(baseUrl));
}

} // namespace wexa
