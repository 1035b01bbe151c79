#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>

namespace wexa::platform
{

// The format of every recording: 16-bit PCM WAV.
inline constexpr int kRecordingSampleRate = 44100;
inline constexpr int kRecordingChannels = 2;

// Records the microphone into a WAV file. One recording at a time. The device opens on a media
// worker thread; the answer and everything else arrive on the thread that owns the object. The
// source is the setting described in audio_settings.h.
class AudioRecorder : public QObject
{
    Q_OBJECT
public:
    enum class StartResult {
        Started,
        // No capture device could be opened (none present, or access refused).
        NoMicrophone,
        // Anything else; errorString() tells what.
        Failed,
    };
    Q_ENUM(StartResult)

    // Loads the audio system and the elements of a recording on a media worker, without opening
    // a device: on a new machine the first use scans every plug-in, which would otherwise eat
    // the start of the first note. Called once after sign-in; later calls return the same future.
    static QFuture<void> warmUp();

    explicit AudioRecorder(QObject *parent = nullptr);
    // A running or starting recording is cancelled (its file deleted).
    ~AudioRecorder() override;

    // Starts recording into a new file at path (replaced when it exists): started() once sound
    // reaches the file, or startFailed(). False, with errorString(), while a recording runs or
    // starts.
    bool start(const QString &path);
    bool isStarting() const { return _starting; }
    bool isRecording() const;
    // Ends the recording and completes the file; its path, or an empty string when the
    // recording failed (the file is then deleted). A start under way is cancelled.
    QString stop();
    // Ends the recording, or drops the start under way, and deletes its file.
    void cancel();

    // The last failure, in the words of the audio system.
    QString errorString() const;

Q_SIGNALS:
    void started();
    void startFailed(wexa::platform::AudioRecorder::StartResult result, const QString &error);

private:
    struct Pipeline;
    struct Launch;
    static Launch launch(const QString &path);
    void _take(Launch launch);

    std::shared_ptr<Pipeline> _pipeline;
    bool _starting = false;
    // Tells the answer of the current start from one that was cancelled.
    quint64 _attempt = 0;
    QString _error;
};

} // namespace wexa::platform
