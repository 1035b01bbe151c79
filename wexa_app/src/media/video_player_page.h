#pragma once

#include <QString>
#include <QWidget>

class QMediaPlayer;
class QSlider;
class QToolButton;
class QLabel;

namespace wexa
{

// A black page that plays one video file with a play/pause button, a progress bar and the
// position and length; it starts playing when shown. Esc or the back button closes it.
// Keys: "video-player", "video-player-back", "video-player-toggle", "video-player-progress".
class VideoPlayerPage : public QWidget
{
    Q_OBJECT
public:
    explicit VideoPlayerPage(const QString &path, QWidget *parent = nullptr);
    ~VideoPlayerPage() override;

    QMediaPlayer *player() const { return _player; }
    QString path() const { return _path; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _close();
    void _showPosition();

    QMediaPlayer *_player;
    QToolButton *_back;
    QToolButton *_toggle;
    QSlider *_progress;
    QLabel *_time;
    QString _path;
    bool _started = false;
};

// Pushes a VideoPlayerPage of path on context's navigator (a window of its own without one).
void openVideoPlayer(QWidget *context, const QString &path);

} // namespace wexa
