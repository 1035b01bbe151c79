/*
 * Puts an update dialog straight into a chosen state. A helper builds a fixed 0.4.7 manifest that
 * varies only in its minimum version, and another hands it to a new dialog and sets phase,
 * progress and error text directly. Each coroutine finishes without awaiting anything and returns
 * the dialog, which was created with no parent passed.
 */
#include "shots_update.h"

#include "update/update_dialog.h"

namespace wexa::screens
{

namespace
{

UpdateManifest manifest(const char *minVersion)
{
    Json payload = Json::object();
    payload["product"] = "wexa";
    payload["version"] = "0.4.7";
    payload["min_version"] = minVersion;
    payload["url"] = "https://dl.wexa.example/windows/setup-0.4.7.exe";
    payload["sha256"] = std::string(64, '0');
    payload["size"] = 48234496;
    payload["notes_url"] = "https://wexa.example/releases/0.4.7";
    return UpdateManifest(Json{{"payload", payload}, {"sig", ""}});
}

QWidget *dialog(const char *minVersion, UpdateDialog::Phase phase, double progress = 0,
                const QString &error = {})
{
    auto *d = new UpdateDialog(manifest(minVersion));
    d->setState(phase, progress, error);
    return d;
}

} // namespace

QCoro::Task<QWidget *> updateDialogIdle(ScreenEnv &)
{
    co_return dialog("0.4.0", UpdateDialog::Phase::idle);
}

QCoro::Task<QWidget *> updateDialogMandatory(ScreenEnv &)
{
    // The minimum equals the offered 0.4.7, above the client's own 0.4.6; the idle picture uses
    // 0.4.0, which is below it.
    co_return dialog("0.4.7", UpdateDialog::Phase::idle);
}

QCoro::Task<QWidget *> updateDialogDownloading(ScreenEnv &)
{
    co_return dialog("0.4.0", UpdateDialog::Phase::downloading, 0.425);
}

QCoro::Task<QWidget *> updateDialogStarting(ScreenEnv &)
{
    co_return dialog("0.4.0", UpdateDialog::Phase::downloading, 0);
}

QCoro::Task<QWidget *> updateDialogApplying(ScreenEnv &)
{
    co_return dialog("0.4.7", UpdateDialog::Phase::applying, 1);
}

QCoro::Task<QWidget *> updateDialogError(ScreenEnv &)
{
    co_return dialog("0.4.0", UpdateDialog::Phase::error, 0,
                     QStringLiteral("安装包校验失败（sha256 不匹配）"));
}

} // namespace wexa::screens
