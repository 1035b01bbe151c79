#pragma once

#include "update_manifest.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace wexa
{

// Offers a newer build and carries it through download and hand-off. A mandatory update
// cannot be put off: no "稍后再说", no Esc, no close button, until a failure offers "关闭".
// Keys: "update-dialog", "update-mandatory", "update-versions", "update-notes",
// "update-downloading", "update-progress", "update-percent", "update-applying",
// "update-error-title", "update-error", "update-later", "update-now", "update-close",
// "update-retry".
class UpdateDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Phase { idle, downloading, applying, error };

    explicit UpdateDialog(UpdateManifest manifest, QWidget *parent = nullptr);

    Phase phase() const { return _phase; }
    double progress() const { return _progress; }
    QString errorText() const { return _errorText; }
    // Shows a phase as it is; the update itself moves through them on "立即更新".
    void setState(Phase phase, double progress = 0, QString errorText = {});

public Q_SLOTS:
    void reject() override;

private:
    void _startUpdate();
    void _render();

    UpdateManifest _manifest;
    bool _mandatory;
    Phase _phase = Phase::idle;
    double _progress = 0;
    QString _errorText;
    QLabel *_versions;
    QLabel *_notes;
    QLabel *_downloading;
    QProgressBar *_bar;
    QLabel *_percent;
    QLabel *_applying;
    QLabel *_errorTitle;
    QLabel *_error;
    QPushButton *_later;
    QPushButton *_now;
    QPushButton *_close;
    QPushButton *_retry;
};

} // namespace wexa
