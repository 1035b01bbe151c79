/*
 * Shows an update offer and runs the download and hand-off behind it. All widgets are created once
 * in the constructor, and _render() shows the ones that belong to the current phase. Both start
 * buttons lead to _startUpdate(), which launches the coroutine runUpdate(); that one reports back
 * only through setState(). The coroutine can outlive the dialog, so it holds a QPointer and its
 * own copy of the manifest. A failure leads to the error phase, from which the user can retry or
 * close.
 */
#include "update_dialog.h"

#include "app_constants.h"
#include "update_settings.h"
#include "update_version.h"

#include "ui/theme.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace wexa
{

namespace
{

constexpr int kUpdateDialogWidth = 400;
constexpr int kBarSteps = 1000;

// The key becomes the object name, by which the widget can be found; a null role leaves the
// label's style role unset.
QLabel *label(QWidget *parent, const char *key, const QString &text, const char *role = nullptr)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(key));
    l->setWordWrap(true);
    if (role)
        theme::setRole(l, role);
    return l;
}

QPushButton *button(QWidget *parent, const char *key, const QString &text, const char *role)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(key));
    theme::setRole(b, role);
    return b;
}

// Runs one update attempt on the dialog; stops touching it once it is gone.
QCoro::Task<void> runUpdate(QPointer<UpdateDialog> dialog, UpdateManifest manifest)
{
    // Read once per attempt, so the head limit and the hand-off come from the same settings.
    const UpdateSettings settings = updateSettings();
    try {
        // Named first: a capturing lambda inside a co_await expression is destroyed twice
        // by GCC 12.
        DownloadProgress onProgress = [dialog](qint64 received, qint64 total) {
            // Without a known total there is no fraction to show, and the bar stays indeterminate.
            if (!dialog || total <= 0)
                return;
            // A body longer than its announced length would give more than 1; 1200 of 1000 bytes
            // is shown as 100%.
            const double p = std::clamp(double(received) / double(total), 0.0, 1.0);
            dialog->setState(UpdateDialog::Phase::downloading, p);
        };
        const QString installer =
            co_await downloadInstaller(manifest, onProgress, settings.downloadHeadLimit);
        // Closing the dialog during the await ends the attempt here: the installer stays on disk
        // but is not applied.
        if (!dialog)
            co_return;
        dialog->setState(UpdateDialog::Phase::applying, 1);
        co_await applyUpdate(manifest, installer, settings.handoff);
    } catch (const UpdateException &e) {
        // Nobody awaits this coroutine, so failures have to be shown from here. UpdateException
        // carries its text as a QString, while the handler below has only what() to go by.
        if (dialog)
            dialog->setState(UpdateDialog::Phase::error, 0, e.message);
    } catch (const std::exception &e) {
        if (dialog)
            dialog->setState(UpdateDialog::Phase::error, 0, QString::fromUtf8(e.what()));
    }
}

} // namespace

UpdateDialog::UpdateDialog(UpdateManifest manifest, QWidget *parent)
    : QDialog(parent), _manifest(std::move(manifest)), _mandatory(isUpdateMandatory(_manifest))
{
    setObjectName(QStringLiteral("update-dialog"));
    const QString version = _manifest.version();
    const QString title = QStringLiteral("发现新版本 v") + version;
    setWindowTitle(title);
    setMinimumWidth(kUpdateDialogWidth);
    // Removes only the title bar's button; Esc and other ways of closing are held back by
    // reject().
    if (_mandatory)
        setWindowFlag(Qt::WindowCloseButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    layout->addWidget(label(this, "update-title", title, "dialogTitle"));
    if (_mandatory) {
        layout->addWidget(label(this, "update-mandatory",
                                QStringLiteral("当前版本过低，需要更新后才能继续使用。"), "error"));
    }
    _versions = label(this, "update-versions",
                      QStringLiteral("当前版本：v%1　→　新版本：v%2")
                          .arg(QString::fromLatin1(kAppVersion), version));
    _notes = label(this, "update-notes", QStringLiteral("更新说明：") + _manifest.notesUrl(),
                   "secondary");
    // The address is plain label text, so it has to be selectable for the user to copy it.
    _notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _downloading = label(this, "update-downloading", QStringLiteral("正在下载更新包…"));
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("update-progress"));
    _bar->setTextVisible(false);
    _bar->setAccessibleName(QStringLiteral("下载进度"));
    // Left empty here, like the error text below; _render() fills both in.
    _percent = label(this, "update-percent", {}, "secondary");
    _applying = label(this, "update-applying", QStringLiteral("下载完成，正在重启并安装，请稍候…"));
    _errorTitle = label(this, "update-error-title", QStringLiteral("更新未完成"), "error");
    _error = label(this, "update-error", {}, "secondary");
    // Every phase's widgets share the one layout; hidden ones take up no room in it.
    for (QWidget *w : {static_cast<QWidget *>(_versions), static_cast<QWidget *>(_notes),
                       static_cast<QWidget *>(_downloading), static_cast<QWidget *>(_bar),
                       static_cast<QWidget *>(_percent), static_cast<QWidget *>(_applying),
                       static_cast<QWidget *>(_errorTitle), static_cast<QWidget *>(_error)})
        layout->addWidget(w);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _later = button(this, "update-later", QStringLiteral("稍后再说"), "text");
    _now = button(this, "update-now", QStringLiteral("立即更新"), "primary");
    _close = button(this, "update-close", QStringLiteral("关闭"), "text");
    _retry = button(this, "update-retry", QStringLiteral("重试"), "primary");
    for (QPushButton *b : {_later, _now, _close, _retry})
        buttons->addWidget(b);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    connect(_later, &QPushButton::clicked, this, &QDialog::reject);
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(_now, &QPushButton::clicked, this, &UpdateDialog::_startUpdate);
    connect(_retry, &QPushButton::clicked, this, &UpdateDialog::_startUpdate);
    // Comes last because _render() dereferences the labels, the bar and all four buttons.
    _render();
}

void UpdateDialog::setState(Phase phase, double progress, QString errorText)
{
    _phase = phase;
    _progress = progress;
    // Callers that pass no text clear the old one, so a retry drops the previous error message.
    _errorText = std::move(errorText);
    _render();
}

// Esc, closing the window and the "稍后再说" and "关闭" buttons all arrive here, so this one condition
// governs them. A mandatory offer can be closed only after a failure; a download in progress can't
// be closed in either case.
void UpdateDialog::reject()
{
    // Only where a button offers it: not while the update runs, not for a mandatory offer.
    const bool closable = _phase == Phase::error || (_phase == Phase::idle && !_mandatory);
    if (closable)
        QDialog::reject();
}

void UpdateDialog::_startUpdate()
{
    // Set before the coroutine starts: it runs at once up to its first suspension and may already
    // have reported an error, which a later call would overwrite.
    setState(Phase::downloading, 0);
    // Dropping the QCoro task doesn't stop the coroutine, which runs on by itself. The arguments
    // are copied into its frame, so it doesn't depend on this dialog's members.
    [[maybe_unused]] auto running = runUpdate(QPointer<UpdateDialog>(this), _manifest);
}

void UpdateDialog::_render()
{
    const bool idle = _phase == Phase::idle;
    const bool downloading = _phase == Phase::downloading;
    const bool error = _phase == Phase::error;
    _versions->setVisible(idle);
    _notes->setVisible(idle && !_manifest.notesUrl().isEmpty());
    _downloading->setVisible(downloading);
    _bar->setVisible(downloading);
    _percent->setVisible(downloading);
    _applying->setVisible(_phase == Phase::applying);
    _errorTitle->setVisible(error);
    _error->setVisible(error);
    _error->setText(_errorText);
    // A progress of 0.4567 sets the bar to 456 of 1000 and the text below to "45.7%".
    if (_progress > 0) {
        _bar->setRange(0, kBarSteps);
        _bar->setValue(int(_progress * kBarSteps));
    } else {
        _bar->setRange(0, 0); // indeterminate until the first bytes arrive
    }
    _percent->setText(QString::number(_progress * 100, 'f', 1) + QLatin1Char('%'));
    _later->setVisible(idle && !_mandatory);
    _now->setVisible(idle);
    _close->setVisible(error);
    _retry->setVisible(error);
    // Enter and the first focus go to the action that moves the update on.
    QPushButton *primary = idle ? _now : error ? _retry : nullptr;
    if (primary) {
        primary->setDefault(true);
        primary->setFocus();
    }
}

} // namespace wexa
