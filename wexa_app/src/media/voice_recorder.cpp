/*
 * Turns a press, its movements and its release into a WAV file with a duration, or into a message
 * saying why there is none. Starting is asynchronous: press asks the audio recorder, and recording
 * counts as begun only when _started arrives, so a release in between is remembered and settled
 * there. From then on a ticker drives the seconds and the time limit. Release, limit and abort all
 * end in _finish, which sends or discards the note.
 */
#include "voice_recorder.h"

#include "audio_recorder.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace wexa
{

namespace
{
// Counts from its first call, so only differences mean anything. Changes to the system's date and
// time do not distort a note's length.
qint64 steadyNow()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}
} // namespace

VoiceRecorder::VoiceRecorder(QObject *parent)
    : QObject(parent), _recorder(new platform::AudioRecorder(this)), _clock(steadyNow)
{
    _ticker.setInterval(kTickMs);
    connect(&_ticker, &QTimer::timeout, this, &VoiceRecorder::_tick);
    connect(_recorder, &platform::AudioRecorder::started, this, &VoiceRecorder::_started);
    connect(_recorder, &platform::AudioRecorder::startFailed, this, &VoiceRecorder::_startFailed);
}

VoiceRecorder::~VoiceRecorder()
{
    _ticker.stop();
    _recorder->cancel();
}

// An empty function restores the default, so _clock can be called without a check. Change it while
// idle, as _startMs comes from the clock in use when recording began.
void VoiceRecorder::setClock(std::function<qint64()> clock)
{
    _clock = clock ? std::move(clock) : std::function<qint64()>(steadyNow);
}

qint64 VoiceRecorder::_now() const
{
    return _clock();
}

void VoiceRecorder::press(int y)
{
    if (_recording || _recorder->isStarting())
        return;
    const QString path = QDir::tempPath() + QStringLiteral("/wexa_voice_") +
                         QString::number(QDateTime::currentMSecsSinceEpoch()) +
                         QStringLiteral(".wav");
    // Flags left over from the previous press would otherwise cancel or cut short this one.
    _cancelArmed = false;
    _releasedEarly = false;
    _startY = y;
    if (!_recorder->start(path))
        Q_EMIT message(startFailedPrefix() + _recorder->errorString());
}

void VoiceRecorder::_started()
{
    if (_releasedEarly) {
        // Released before any sound was taken: nothing to send.
        _recorder->cancel();
        // A finger that had slid to cancel before the start was answered gets no message, since
        // dropping the note was intended.
        const bool cancelled = _cancelArmed;
        _cancelArmed = false;
        if (!cancelled)
            Q_EMIT message(tooShortText());
        return;
    }
    // The time counts from when sound reaches the file, so the note is as long as it says.
    _recording = true;
    _startMs = _now();
    _seconds = 0;
    _ticker.start();
    Q_EMIT changed();
}

void VoiceRecorder::_startFailed(platform::AudioRecorder::StartResult result, const QString &error)
{
    _cancelArmed = false;
    if (result == platform::AudioRecorder::StartResult::NoMicrophone)
        Q_EMIT message(noMicrophoneText());
    else
        Q_EMIT message(startFailedPrefix() + error);
}

void VoiceRecorder::move(int y)
{
    if (!_recording && !_recorder->isStarting())
        return;
    // Y grows downwards, so this is the distance moved up since the press. It must exceed the
    // limit, and sliding back down disarms the cancel.
    const bool armed = _startY - y > kCancelDistance;
    if (armed != _cancelArmed) {
        _cancelArmed = armed;
        if (_recording)
            Q_EMIT changed();
    }
}

void VoiceRecorder::release()
{
    if (_recording)
        _finish(true);
    else if (_recorder->isStarting())
        _releasedEarly = true; // the start's answer decides what is shown
}

// Drops the note without a message, whether it is being recorded or still starting.
void VoiceRecorder::abort()
{
    if (_recording) {
        _finish(false);
    } else if (_recorder->isStarting()) {
        _recorder->cancel();
        _cancelArmed = false;
    }
}

void VoiceRecorder::_tick()
{
    if (!_recording)
        return;
    const qint64 elapsed = _now() - _startMs;
    // At the limit the note is sent without waiting for the release, unless cancel is armed. The
    // later release finds nothing running and does nothing.
    if (elapsed >= kLimitMs) {
        _finish(true);
        return;
    }
    const int seconds = static_cast<int>(elapsed / 1000);
    // Signals once per whole second and not on every tick: 1999 ms still shows 1, 2000 ms shows 2.
    if (seconds != _seconds) {
        _seconds = seconds;
        Q_EMIT changed();
    }
}

void VoiceRecorder::_finish(bool send)
{
    _ticker.stop();
    // Read before the flag is cleared below.
    const bool cancelled = _cancelArmed || !send;
    QString path;
    if (cancelled)
        _recorder->cancel();
    else
        path = _recorder->stop();
    const qint64 durationMs = _now() - _startMs;
    // The state is back to idle before any signal goes out, so listeners read the idle label and
    // may start anew.
    _recording = false;
    _cancelArmed = false;
    _seconds = 0;
    Q_EMIT changed();
    if (cancelled)
        return;
    if (path.isEmpty() || !QFile::exists(path) || durationMs < kMinimumMs) {
        // A note that is too short is deleted here; one passed on by recorded belongs to the
        // receiver.
        if (!path.isEmpty())
            QFile::remove(path);
        Q_EMIT message(tooShortText());
        return;
    }
    Q_EMIT recorded(path, durationMs);
}

QString VoiceRecorder::label() const
{
    if (!_recording)
        return QStringLiteral("按住 说话");
    if (_cancelArmed)
        return QStringLiteral("松开取消");
    return QStringLiteral("松开发送  %1s").arg(_seconds);
}

} // namespace wexa
