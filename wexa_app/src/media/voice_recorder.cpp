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
}

VoiceRecorder::~VoiceRecorder()
{
    _ticker.stop();
    _recorder->cancel();
}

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
    if (_recording)
        return;
    const QString path = QDir::tempPath() + QStringLiteral("/wexa_voice_") +
                         QString::number(QDateTime::currentMSecsSinceEpoch()) +
                         QStringLiteral(".wav");
    switch (_recorder->start(path)) {
    case platform::AudioRecorder::StartResult::NoMicrophone:
        Q_EMIT message(noMicrophoneText());
        return;
    case platform::AudioRecorder::StartResult::Failed:
        Q_EMIT message(startFailedPrefix() + _recorder->errorString());
        return;
    case platform::AudioRecorder::StartResult::Started:
        break;
    }
    _recording = true;
    _cancelArmed = false;
    _startMs = _now();
    _startY = y;
    _seconds = 0;
    _ticker.start();
    Q_EMIT changed();
}

void VoiceRecorder::move(int y)
{
    if (!_recording)
        return;
    const bool armed = _startY - y > kCancelDistance;
    if (armed != _cancelArmed) {
        _cancelArmed = armed;
        Q_EMIT changed();
    }
}

void VoiceRecorder::release()
{
    if (_recording)
        _finish(true);
}

void VoiceRecorder::abort()
{
    if (_recording)
        _finish(false);
}

void VoiceRecorder::_tick()
{
    if (!_recording)
        return;
    const qint64 elapsed = _now() - _startMs;
    if (elapsed >= kLimitMs) {
        _finish(true);
        return;
    }
    const int seconds = static_cast<int>(elapsed / 1000);
    if (seconds != _seconds) {
        _seconds = seconds;
        Q_EMIT changed();
    }
}

void VoiceRecorder::_finish(bool send)
{
    _ticker.stop();
    const bool cancelled = _cancelArmed || !send;
    QString path;
    if (cancelled)
        _recorder->cancel();
    else
        path = _recorder->stop();
    const qint64 durationMs = _now() - _startMs;
    _recording = false;
    _cancelArmed = false;
    _seconds = 0;
    Q_EMIT changed();
    if (cancelled)
        return;
    if (path.isEmpty() || !QFile::exists(path) || durationMs < kMinimumMs) {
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
