#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace wexa::platform
{

// The format of every recording: 16-bit PCM WAV.
inline constexpr int kRecordingSampleRate = 44100;
inline constexpr int kRecordingChannels = 2;

// Records the microphone into a WAV file. One recording at a time; everything runs on the
// thread that owns the object. The source is the setting described in audio_settings.h.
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

    explicit AudioRecorder(QObject *parent = nullptr);
    // A running recording is cancelled (its file deleted).
    ~AudioRecorder() override;

    // Starts recording into a new file at path (replaced when it exists). Does nothing but
    // fail while a recording runs.
    StartResult start(const QString &path);
    bool isRecording() const;
    // Ends the recording and completes the file; its path, or an empty string when the
    // recording failed (the file is then deleted).
    QString stop();
    // Ends the recording and deletes its file.
    void cancel();

    // The last failure, in the words of the audio system.
    QString errorString() const;

private:
    struct Pipeline;
    std::unique_ptr<Pipeline> _pipeline;
    QString _path;
    QString _error;
};

} // namespace wexa::platform
