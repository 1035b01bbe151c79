/*
 * Plays one shared link, either as audio in a dialog or as video on a page of its own. Both
 * constructors build the widgets, connect the signals of a QMediaPlayer, then set the source and
 * start at once; the signals lead to _redraw(), which brings the controls in line with the
 * playback. The audio dialog keeps the playback state in its own fields, whereas the video page
 * asks the player and switches between three stacked views. In both, dragging the slider seeks
 * only on release, and _redraw() leaves the slider alone while it is held.
 */
#include "media_players.h"

#include "biz/kit/card_column.h"
#include "biz/kit/form_dialog.h"
#include "media/playback_error_text.h"
#include "media_link_rules.h"
#include "ui/biz_scaffold.h"
#include "ui/icon_loader.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QAudioOutput>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace wexa
{

namespace
{
// The signal handlers store position, length, playing flag and error text in fields, and _redraw()
// derives the widgets from them. A new handler should do the same, or its change is overwritten at
// the next signal.
class AudioPlayerDialog : public QDialog
{
public:
    // The player and the audio output are children of the dialog and are deleted with it.
    AudioPlayerDialog(QWidget *parent, const BizMedia &media)
        : QDialog(parent), _player(new QMediaPlayer(this)), _output(new QAudioOutput(this))
    {
        setObjectName(QStringLiteral("audio-player"));
        setWindowTitle(QStringLiteral("正在播放"));
        setFixedWidth(320);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(22, 20, 22, 16);
        column->setSpacing(8);
        auto *heading = new QLabel(QStringLiteral("正在播放"));
        theme::setRole(heading, "dialogTitle");
        column->addWidget(heading);
        auto *wave = new QLabel();
        wave->setPixmap(IconLoader::icon(Icon::SoundWave, QColor(0xFB8C00)).pixmap(48, 48));
        wave->setAlignment(Qt::AlignCenter);
        column->addWidget(wave);
        auto *title = textLabel(media.title, 16, 600);
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setAlignment(Qt::AlignCenter);
        // Leaves room for two lines of the title plus 4 pixels: with a line spacing of 20 the
        // limit is 44.
        title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
        column->addWidget(title);
        auto *artist = textLabel(media.artist.isEmpty() ? QStringLiteral("未知来源") : media.artist,
                                 12, 400, theme::kSecondaryText);
        artist->setTextFormat(Qt::PlainText);
        artist->setAlignment(Qt::AlignCenter);
        column->addWidget(artist);

        _error = textLabel(QString(), 13, 400, theme::kError);
        _error->setObjectName(QStringLiteral("audio-error"));
        _error->setWordWrap(true);
        column->addWidget(_error);
        // Slider, times and button share one widget, so that an error can hide them all in one
        // step.
        _controls = new QWidget();
        auto *controls = new QVBoxLayout(_controls);
        controls->setContentsMargins(0, 0, 0, 0);
        _slider = new QSlider(Qt::Horizontal);
        _slider->setObjectName(QStringLiteral("audio-slider"));
        controls->addWidget(_slider);
        auto *times = new QHBoxLayout();
        _position = textLabel(playTime(0), 12, 400, theme::kSecondaryText);
        _duration = textLabel(playTime(0), 12, 400, theme::kSecondaryText);
        times->addWidget(_position);
        times->addStretch(1);
        times->addWidget(_duration);
        controls->addLayout(times);
        _toggle = new QToolButton();
        _toggle->setObjectName(QStringLiteral("audio-toggle"));
        _toggle->setIconSize(QSize(24, 24));
        _toggle->setFixedSize(52, 52);
        _toggle->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border-radius: 26px; }")
                .arg(theme::kBrandGreen.name()));
        controls->addWidget(_toggle, 0, Qt::AlignHCenter);
        column->addWidget(_controls);
        auto *buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto *close = new QPushButton(QStringLiteral("关闭"));
        close->setObjectName(QStringLiteral("audio-close"));
        theme::setRole(close, "text");
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(close);
        column->addLayout(buttons);

        // QMediaPlayer plays no sound until it is given an audio output.
        _player->setAudioOutput(_output);
        // The position is stored even during a drag; _redraw() then decides whether the slider may
        // follow it.
        connect(_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
            _positionMs = ms;
            _redraw();
        });
        connect(_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
            _durationMs = ms;
            _redraw();
        });
        connect(_player, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus status) {
                    if (status != QMediaPlayer::EndOfMedia)
                        return;
                    // Clearing the flag turns the button back to "play", so the next click starts
                    // the track again instead of pausing a player that has already ended.
                    _playing = false;
                    _positionMs = 0;
                    _redraw();
                });
        connect(_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error error, const QString &) {
                    // The text is not cleared anywhere, so after the first error the controls stay
                    // hidden and the close button is what remains.
                    _errorText = QStringLiteral("无法播放：") + playbackErrorText(error);
                    _redraw();
                });
        // Goes by _playing and not by the state of the player, so the icon changes with the click
        // even while the source is still loading.
        connect(_toggle, &QToolButton::clicked, this, [this] {
            if (_playing)
                _player->pause();
            else
                _player->play();
            _playing = !_playing;
            _redraw();
        });
        // During a drag only the time label follows the handle: at 83,000 ms it reads "01:23". The
        // player keeps its position until the release below, which avoids a seek for every step of
        // the mouse.
        connect(_slider, &QSlider::sliderMoved, this,
                [this](int value) { _position->setText(playTime(value)); });
        connect(_slider, &QSlider::sliderReleased, this,
                [this] { _player->setPosition(_slider->value()); });

        // The source is set after the signals are connected, so that an early status or error is
        // not missed.
        _player->setSource(QUrl(media.url));
        _player->play();
        // Set by hand, since the dialog does not listen to the playback state of the player.
        _playing = true;
        _redraw();
    }
    // Stops while the fields still exist, so signals sent by stop() find a complete object. The
    // child objects are deleted after this body.
    ~AudioPlayerDialog() override { _player->stop(); }

private:
    // Brings all the controls in line with the fields. It is called for every position signal, so
    // it has to stay cheap and may run any number of times.
    void _redraw()
    {
        _error->setVisible(!_errorText.isEmpty());
        _error->setText(_errorText);
        _controls->setVisible(_errorText.isEmpty());
        // Until the player reports a length, the slider is disabled and has the placeholder range
        // 0 to 1.
        const bool known = _durationMs >= 1;
        _slider->setEnabled(known);
        // While the handle is held, slider and time label belong to the user; updating them would
        // pull the handle back to the playing position.
        if (!_slider->isSliderDown()) {
            // The range has to come before the value, because a slider clamps its value to the
            // current range: 90,000 set under the range 0 to 1 would end up as 1. The cast to int
            // is enough for about 24 days in milliseconds.
            _slider->setRange(0, known ? int(_durationMs) : 1);
            _slider->setValue(int(qBound<qint64>(0, _positionMs, known ? _durationMs : 1)));
            _position->setText(playTime(_positionMs));
        }
        _duration->setText(playTime(_durationMs));
        _toggle->setIcon(
            IconLoader::icon(_playing ? Icon::Pause : Icon::Play, Qt::white, IconStyle::filled));
        // Names what a click will do, like the icon, not the current state.
        _toggle->setAccessibleName(_playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    }

    QMediaPlayer *_player;
    QAudioOutput *_output;
    QLabel *_error;
    QWidget *_controls;
    QSlider *_slider;
    QLabel *_position;
    QLabel *_duration;
    QToolButton *_toggle;
    qint64 _positionMs = 0;
    qint64 _durationMs = 0;
    // What the button assumes: true from the start, changed by each click and cleared at the end
    // of the track.
    bool _playing = false;
    // Empty as long as no error has occurred; _redraw() uses this to choose between the controls
    // and the message.
    QString _errorText;
};

// Keeps no playback state of its own: the button and the slider are read from the player at each
// signal. The entry is kept because the copy button needs its link later.
class VideoLinkPage : public QWidget
{
public:
    explicit VideoLinkPage(const BizMedia &media)
        : _media(media), _player(new QMediaPlayer(this)), _output(new QAudioOutput(this)),
          _stack(new QStackedWidget())
    {
        setObjectName(QStringLiteral("video-link-page"));
        auto *scaffold = new BizScaffold(media.title);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scaffold);
        auto *body = new QWidget();
        body->setAttribute(Qt::WA_StyledBackground);
        body->setStyleSheet(QStringLiteral("background: black; color: white;"));
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(_stack);
        scaffold->setBody(body);
        // The page opens with the keys on the video area, not on the back button (which would
        // show a focus frame).
        body->setFocusPolicy(Qt::StrongFocus);
        setFocusProxy(body);

        // The views are addressed by number below, so the order in which they are added matters: 0
        // is waiting, 1 the video with its controls, 2 the failure. The first one added is shown
        // at the start.
        auto *waiting = new QWidget();
        auto *waitColumn = new QVBoxLayout(waiting);
        waitColumn->addStretch(1);
        waitColumn->addWidget(new Spinner(28, Qt::white), 0, Qt::AlignCenter);
        waitColumn->addStretch(1);
        _stack->addWidget(waiting);

        auto *playing = new QWidget();
        auto *playColumn = new QVBoxLayout(playing);
        auto *video = new QVideoWidget();
        playColumn->addWidget(video, 1);
        auto *bar = new QHBoxLayout();
        _toggle = new QToolButton();
        _toggle->setObjectName(QStringLiteral("video-link-toggle"));
        _toggle->setAutoRaise(true);
        _toggle->setIconSize(QSize(24, 24));
        bar->addWidget(_toggle);
        _progress = new QSlider(Qt::Horizontal);
        _progress->setObjectName(QStringLiteral("video-link-progress"));
        bar->addWidget(_progress, 1);
        playColumn->addLayout(bar);
        _stack->addWidget(playing);

        auto *failed = new QWidget();
        auto *failColumn = new QVBoxLayout(failed);
        failColumn->addStretch(1);
        auto *film = new QLabel();
        film->setPixmap(IconLoader::icon(Icon::Film, QColor(0x9E9E9E)).pixmap(52, 52));
        film->setAlignment(Qt::AlignCenter);
        failColumn->addWidget(film);
        auto *error =
            textLabel(QStringLiteral("当前平台暂不支持站内视频播放，可复制链接到浏览器观看。"), 13,
                      400, QColor(0xDDDDDD));
        error->setObjectName(QStringLiteral("video-link-error"));
        error->setWordWrap(true);
        error->setAlignment(Qt::AlignCenter);
        failColumn->addWidget(error);
        auto *copy = new QPushButton(QStringLiteral("复制链接"));
        copy->setObjectName(QStringLiteral("video-link-copy"));
        copy->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; "
                                           "border: 1px solid #888; border-radius: 15px; "
                                           "padding: 6px 16px; }"));
        connect(copy, &QPushButton::clicked, this, [this] {
            QGuiApplication::clipboard()->setText(_media.url);
            toast(this, QStringLiteral("链接已复制"));
        });
        failColumn->addWidget(copy, 0, Qt::AlignHCenter);
        failColumn->addStretch(2);
        _stack->addWidget(failed);

        _player->setAudioOutput(_output);
        _player->setVideoOutput(video);
        // Either of the two ready states brings up the video, and invalid media the failure view.
        // Other states leave the view as it is, so a stall in the middle does not bring the
        // spinner back.
        connect(_player, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus status) {
                    if (status == QMediaPlayer::LoadedMedia ||
                        status == QMediaPlayer::BufferedMedia)
                        _stack->setCurrentIndex(1);
                    if (status == QMediaPlayer::InvalidMedia)
                        _stack->setCurrentIndex(2);
                    _redraw();
                });
        // Every kind of error leads to the same view with its fixed text; the details of the error
        // are not shown.
        connect(_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &) { _stack->setCurrentIndex(2); });
        connect(_player, &QMediaPlayer::playbackStateChanged, this, [this] { _redraw(); });
        connect(_player, &QMediaPlayer::positionChanged, this, [this] { _redraw(); });
        connect(_player, &QMediaPlayer::durationChanged, this, [this] { _redraw(); });
        // Only gives the order; the icon changes once the player reports its new state through
        // playbackStateChanged.
        connect(_toggle, &QToolButton::clicked, this, [this] {
            if (_player->playbackState() == QMediaPlayer::PlayingState)
                _player->pause();
            else
                _player->play();
        });
        // Seeks once, at the end of the drag, to where the handle was let go.
        connect(_progress, &QSlider::sliderReleased, this,
                [this] { _player->setPosition(_progress->value()); });
        _player->setSource(QUrl(media.url));
        _player->play();
        // Gives the button its icon and the slider a range before the first signal arrives.
        _redraw();
    }
    // Ends playback while the views that the signal handlers use still exist.
    ~VideoLinkPage() override { _player->stop(); }

private:
    void _redraw()
    {
        const bool playing = _player->playbackState() == QMediaPlayer::PlayingState;
        _toggle->setIcon(
            IconLoader::icon(playing ? Icon::Pause : Icon::Play, Qt::white, IconStyle::filled));
        _toggle->setAccessibleName(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
        if (!_progress->isSliderDown()) {
            // The lower bound of 1 keeps the range from being empty while the length is still 0.
            // As in the audio dialog, the range is set before the value so that the value is not
            // clamped to the old one.
            _progress->setRange(0, int(qMax<qint64>(1, _player->duration())));
            _progress->setValue(int(_player->position()));
        }
    }

    BizMedia _media;
    QMediaPlayer *_player;
    QAudioOutput *_output;
    QStackedWidget *_stack;
    QToolButton *_toggle = nullptr;
    QSlider *_progress = nullptr;
};
} // namespace

// The dialog is attached to the window of context, or has no parent when context is null. The
// coroutine resumes when the modal run ends.
QCoro::Task<void> playAudio(QWidget *context, BizMedia media)
{
    auto *dialog = new AudioPlayerDialog(context ? context->window() : nullptr, media);
    co_await runModal(dialog);
}

// The page is returned without a parent, so the caller has to pass it on to an owner;
// MediaPage::open() gives it to pushScreen().
QWidget *videoLinkPage(BizMedia media)
{
    return new VideoLinkPage(media);
}

} // namespace wexa
