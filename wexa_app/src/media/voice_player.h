#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace wexa::platform
{
class AudioPlayer;
}

namespace wexa
{

class ChatService;

// Plays voice notes, one at a time: starting one stops the other. Knows which note plays, so
// that the painted bubbles can show a play, pause or loading sign. A note is named by a key of
// the caller's choice (the message's client message id).
class VoicePlayer : public QObject
{
    Q_OBJECT
public:
    enum class State { Idle, Loading, Playing };
    Q_ENUM(State)
    // The local file of a media id (downloaded when needed); throws on failure.
    using Fetch = std::function<QCoro::Task<QString>(QString mediaId)>;

    static QString failurePrefix() { return QStringLiteral("语音播放失败："); }

    // Fetches through the service's media cache.
    explicit VoicePlayer(ChatService &service, QObject *parent = nullptr);
    explicit VoicePlayer(Fetch fetch, QObject *parent = nullptr);
    ~VoicePlayer() override;

    // A tap on the note key: stops it while it loads or plays; otherwise stops any other note,
    // fetches mediaId and plays it. An empty mediaId does nothing.
    void toggle(const QString &key, const QString &mediaId);
    // Stops whatever loads or plays.
    void stop();

    // The note that loads or plays ("" when none) and its state.
    QString currentKey() const { return _key; }
    State state() const { return _state; }
    State stateOf(const QString &key) const;

Q_SIGNALS:
    // The state of key changed (it started loading, playing, or went idle).
    void stateChanged(const QString &key, wexa::VoicePlayer::State state);
    // A failure to show: "语音播放失败：" followed by the error.
    void failed(const QString &text);

private:
    QCoro::Task<void> _load(QString key, QString mediaId, quint64 generation);
    void _set(QString key, State state);

    Fetch _fetch;
    platform::AudioPlayer *_player;
    QString _key;
    State _state = State::Idle;
    // Increases with every start or stop, so that a late download does not play.
    quint64 _generation = 0;
};

} // namespace wexa
