/*
 * Plays one local video on a black page, with the QMediaPlayer as the single source of truth. The
 * buttons, slider and keys only send it commands; its state, duration and position signals then
 * update the icon, the slider range and the time text. Playback begins at the first show, not at
 * construction, and ends in the destructor.
 */
#include "video_player_page.h"

#include "playback_error_text.h"

#include "ui/detached.h"
#include "ui/icon_loader.h"
#include "ui/navigator.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace wexa
{

namespace
{
// Whole seconds, rounded down, as minutes and seconds: 125000 ms becomes 02:05. Minutes are not
// carried into hours, so 3725 seconds read 62:05.
QString clock(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QToolButton *whiteButton(QWidget *parent, const QString &key, const QString &text)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

VideoPlayerPage::VideoPlayerPage(const QString &path, QWidget *parent)
    : QWidget(parent), _player(new QMediaPlayer(this)),
      _back(whiteButton(this, QStringLiteral("video-player-back"), QStringLiteral("返回"))),
      _toggle(whiteButton(this, QStringLiteral("video-player-toggle"), QStringLiteral("播放"))),
      _progress(new QSlider(Qt::Horizontal, this)), _time(new QLabel(this)), _path(path)
{
    setObjectName(QStringLiteral("video-player"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);
    setFocusPolicy(Qt::StrongFocus);

    auto *video = new QVideoWidget(this);
    _player->setVideoOutput(video);
    _player->setAudioOutput(new QAudioOutput(this));
    _player->setSource(QUrl::fromLocalFile(path));

    _back->setIcon(IconLoader::icon(Icon::Back, Qt::white));
    connect(_back, &QToolButton::clicked, this, &VideoPlayerPage::_close);
    _toggle->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    // The click only commands the player; the icon changes when the player reports its new state,
    // so it is also right when the video ends by itself.
    connect(_toggle, &QToolButton::clicked, this, [this] {
        if (_player->playbackState() == QMediaPlayer::PlayingState)
            _player->pause();
        else
            _player->play();
    });
    _progress->setObjectName(QStringLiteral("video-player-progress"));
    _progress->setAccessibleName(QStringLiteral("进度"));
    // The sliderMoved signal comes from the user's dragging and not from setValue, so the position
    // updates written by _showPosition do not seek the player in a loop.
    connect(_progress, &QSlider::sliderMoved, _player, &QMediaPlayer::setPosition);
    // The label gets the page's palette for its white text on black.
    _time->setPalette(black);

    connect(_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) {
                const bool playing = state == QMediaPlayer::PlayingState;
                _toggle->setIcon(
                    style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
                _toggle->setToolTip(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
                _toggle->setAccessibleName(_toggle->toolTip());
            });
    // The slider counts milliseconds. Its range must be set before the position is shown, because
    // setValue clamps to the current range; an int holds about 24 days.
    connect(_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        _progress->setRange(0, static_cast<int>(duration));
        _showPosition();
    });
    connect(_player, &QMediaPlayer::positionChanged, this, &VideoPlayerPage::_showPosition);
    connect(_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString &) {
                _time->setText(QStringLiteral("视频播放失败：") + playbackErrorText(error));
            });

    auto *top = new QHBoxLayout();
    top->setContentsMargins(12, 8, 12, 0);
    top->addWidget(_back);
    top->addStretch();
    auto *controls = new QHBoxLayout();
    controls->setContentsMargins(12, 0, 12, 8);
    controls->addWidget(_toggle);
    controls->addWidget(_progress, 1);
    controls->addWidget(_time);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    // The stretch gives the video all the height the two control rows leave.
    layout->addWidget(video, 1);
    layout->addLayout(controls);
    // Fills the time text before the player has sent a first signal.
    _showPosition();
}

// Stops the player while the button, slider and label still exist, since the signals this raises
// update them.
VideoPlayerPage::~VideoPlayerPage()
{
    _player->stop();
}

// A page can be shown again after being hidden, for example when a page above it is popped. The
// flag keeps that from resuming a video the user had paused.
void VideoPlayerPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!_started) {
        _started = true;
        _player->play();
    }
}

void VideoPlayerPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        return _close();
    // Going through the button keeps one place that decides between play and pause.
    if (event->key() == Qt::Key_Space)
        return _toggle->click();
    QWidget::keyPressEvent(event);
}

// While the user holds the handle, the slider is left alone, or each position report would pull it
// away from the pointer. The time text goes on following the player.
void VideoPlayerPage::_showPosition()
{
    if (!_progress->isSliderDown())
        _progress->setValue(static_cast<int>(_player->position()));
    _time->setText(clock(_player->position()) + QStringLiteral(" / ") + clock(_player->duration()));
}

// Popping is for a page the navigator holds; a page in its own window, or one pushed nowhere, is
// closed as a widget.
void VideoPlayerPage::_close()
{
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->isPushed(this))
        navigator->popPage(this);
    else
        close();
}

void openVideoPlayer(QWidget *context, const QString &path)
{
    auto *page = new VideoPlayerPage(path);
    if (Navigator *navigator = context ? Navigator::of(context) : nullptr) {
        // The lambda captures nothing: its arguments live in the coroutine frame until the push
        // ends, while captures would be gone once this statement is over.
        runDetached([](Navigator *n,
                       QWidget *p) -> QCoro::Task<void> { co_await n->push(p); }(navigator, page),
                    QStringLiteral("video player failed: "));
        return;
    }
    // A parentless window is freed on closing, which also runs the destructor that stops the
    // sound.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(context ? context->window()->size() : QSize(800, 600));
    page->show();
}

} // namespace wexa
