/*
 * Runs one voice note at a time through the states idle, loading and playing. A tap in toggle
 * stops what runs, marks the new note as loading and starts the _load coroutine, which fetches the
 * file and hands it to the audio player. State changes pass through _set, which emits the signal,
 * and a generation number lets a download notice that it has been overtaken.
 */
#include "voice_player.h"

#include "audio_player.h"
#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/detached.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>

namespace wexa
{

namespace
{
const QString kUnplayable = QStringLiteral("无法播放这条语音");
} // namespace

VoicePlayer::VoicePlayer(ChatService &service, QObject *parent)
    : VoicePlayer([&service](QString mediaId) { return service.mediaFile(std::move(mediaId)); },
                  parent)
{
}

VoicePlayer::VoicePlayer(Fetch fetch, QObject *parent)
    : QObject(parent), _fetch(std::move(fetch)), _player(new platform::AudioPlayer(this))
{
    connect(_player, &platform::AudioPlayer::finished, this, [this] { _set(_key, State::Idle); });
    connect(_player, &platform::AudioPlayer::failed, this, [this](const QString &error) {
        _set(_key, State::Idle);
        // The audio system's own words are for the log; the user reads ours.
        qWarning().noquote() << "voice playback failed: " + error;
        Q_EMIT failed(failurePrefix() + kUnplayable);
    });
}

VoicePlayer::~VoicePlayer()
{
    ++_generation;
    _player->stop();
}

// An empty key is refused first, because _key is empty too when nothing plays.
VoicePlayer::State VoicePlayer::stateOf(const QString &key) const
{
    return !key.isEmpty() && key == _key ? _state : State::Idle;
}

void VoicePlayer::toggle(const QString &key, const QString &mediaId)
{
    if (stateOf(key) != State::Idle) {
        stop();
        return;
    }
    if (mediaId.isEmpty())
        return;
    // Must come before _load is given the generation, as it increases the number.
    stop();
    _set(key, State::Loading);
    runDetached(_load(key, mediaId, _generation), QStringLiteral("voice playback failed: "));
}

void VoicePlayer::stop()
{
    ++_generation;
    _player->stop();
    _set(_key, State::Idle);
}

// The arguments are taken by value to outlive the suspension. If note A loads with generation 1
// and a tap on B raises it to 2, A's download ends, finds 1 against 2 and leaves without touching
// B.
QCoro::Task<void> VoicePlayer::_load(QString key, QString mediaId, quint64 generation)
{
    QPointer<VoicePlayer> self(this);
    QString path;
    QString error;
    try {
        path = co_await _fetch(mediaId);
    } catch (const std::exception &e) {
        error = failureText(e);
    }
    // Gone, stopped or replaced by another note while downloading.
    if (!self || self->_generation != generation)
        co_return;
    if (error.isEmpty() && !self->_player->play(QUrl::fromLocalFile(path))) {
        qWarning().noquote() << "voice playback failed: " + self->_player->errorString();
        error = kUnplayable;
    }
    if (!error.isEmpty()) {
        self->_set(key, State::Idle);
        Q_EMIT self->failed(failurePrefix() + error);
        co_return;
    }
    self->_set(key, State::Playing);
}

// The key is a copy because callers pass _key itself, which going idle clears before the signal is
// sent. The new state is stored first, so a slot that asks stateOf sees it.
void VoicePlayer::_set(QString key, State state)
{
    if (key.isEmpty())
        return;
    const QString old = _key;
    const State oldState = _state;
    _key = state == State::Idle ? QString() : key;
    _state = state;
    if (old == key && oldState == state)
        return;
    Q_EMIT stateChanged(key, state);
}

} // namespace wexa
