#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "audio_recorder.h"

#include <functional>

namespace wexa
{

// The hold-to-talk logic of the composer: pointer down starts a recording, moving the pointer
// more than 70 pixels above where it went down arms the cancel, pointer up sends or drops the
// note. A 250-ms ticker counts the seconds and ends the recording at 120 s. Notes shorter
// than 800 ms are dropped with a message. The microphone opens off the UI thread: the area
// turns to recording, and the time starts, once sound reaches the file.
class VoiceRecorder : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 250;
    static constexpr qint64 kMinimumMs = 800;
    static constexpr qint64 kLimitMs = 120'000;
    static constexpr int kCancelDistance = 70;

    // The texts this class shows.
    static QString noMicrophoneText() { return QStringLiteral("需要麦克风权限才能发语音"); }
    static QString startFailedPrefix() { return QStringLiteral("录音启动失败："); }
    static QString tooShortText() { return QStringLiteral("说话时间太短"); }

    explicit VoiceRecorder(QObject *parent = nullptr);
    // A running recording is dropped and its file deleted.
    ~VoiceRecorder() override;

    // The milliseconds the durations are measured with; a steady clock by default.
    void setClock(std::function<qint64()> clock);

    // Pointer down at vertical position y (logical pixels). Does nothing while recording or
    // while the microphone opens.
    void press(int y);
    // Pointer moved to y while held.
    void move(int y);
    // Pointer up: the note is sent unless cancel is armed or it is too short.
    void release();
    // Pointer cancelled by the system or the screen going: the note is dropped silently.
    void abort();

    // Pressed, and the microphone is still opening.
    bool isStarting() const { return _recorder->isStarting(); }
    bool isRecording() const { return _recording; }
    bool isCancelArmed() const { return _cancelArmed; }
    // Whole seconds recorded so far, as last shown.
    int seconds() const { return _seconds; }
    // The area's text: "按住 说话", "松开发送  <n>s" or "松开取消".
    QString label() const;

Q_SIGNALS:
    // Recording, cancel or the seconds changed.
    void changed();
    // A finished note (WAV, 44,100 Hz, 2 channels). The receiver sends it and then deletes the
    // file.
    void recorded(const QString &path, qint64 durationMs);
    // A text to show as a failure.
    void message(const QString &text);

private:
    void _started();
    void _startFailed(platform::AudioRecorder::StartResult result, const QString &error);
    void _tick();
    void _finish(bool send);
    qint64 _now() const;

    platform::AudioRecorder *_recorder;
    QTimer _ticker;
    std::function<qint64()> _clock;
    bool _recording = false;
    bool _cancelArmed = false;
    // The pointer went up while the microphone was still opening.
    bool _releasedEarly = false;
    qint64 _startMs = 0;
    int _startY = 0;
    int _seconds = 0;
};

} // namespace wexa
