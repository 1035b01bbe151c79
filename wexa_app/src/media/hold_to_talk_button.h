#pragma once

#include <QWidget>

namespace wexa
{

class VoiceRecorder;

// The composer's hold-to-talk area (42 high): "按住 说话" when idle, green while recording,
// orange while cancel is armed. Failure texts show as the window's message bar.
// Key: "composer-hold-to-talk".
class HoldToTalkButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 42;

    explicit HoldToTalkButton(QWidget *parent = nullptr);

    VoiceRecorder *recorder() const { return _recorder; }
    QSize sizeHint() const override;

Q_SIGNALS:
    // A finished note; the receiver sends it and then deletes the file.
    void recorded(const QString &path, qint64 durationMs);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    VoiceRecorder *_recorder;
};

} // namespace wexa
