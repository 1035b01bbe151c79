#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace wexa::platform
{

// Plays one audio file or URL at a time to the default output (or the sink the setting in
// audio_settings.h names). Signals arrive on the thread that owns the object.
class AudioPlayer : public QObject
{
    Q_OBJECT
public:
    explicit AudioPlayer(QObject *parent = nullptr);
    ~AudioPlayer() override;

    // Stops what plays and starts source from its beginning; false with errorString() when
    // playback could not start.
    bool play(const QUrl &source);
    // Stops playback; emits nothing.
    void stop();
    bool isPlaying() const;
    QString errorString() const;

Q_SIGNALS:
    // Playback reached the end of the source.
    void finished();
    // Playback broke off; error is in the words of the audio system.
    void failed(const QString &error);

private:
    struct Pipeline;
    void _onMessage(quint64 generation, int type, const QString &error);

    std::unique_ptr<Pipeline> _pipeline;
    QString _error;
    quint64 _generation = 0;
};

} // namespace wexa::platform
