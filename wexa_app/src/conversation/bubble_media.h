#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <functional>

namespace wexa
{

// What the painted bubbles show of their media: image previews (fetched once per media id,
// decoded off the GUI thread and cut to the bubble's square) and which voice note is loading
// or playing. Painting asks; the answer comes later through changed().
class BubbleMedia : public QObject
{
    Q_OBJECT
public:
    enum class ImageState { loading, ready, failed };
    enum class VoiceState { idle, loading, playing };

    // fetch: the local file of a media id (the chat service's media cache).
    using Fetch = std::function<void(const QString &mediaId,
                                     std::function<void(QString path, QString error)> done)>;

    explicit BubbleMedia(Fetch fetch, QObject *parent = nullptr);

    // The preview of an image, starting its download on the first request. An empty id stays
    // loading for ever.
    ImageState image(const QString &mediaId, QPixmap *preview = nullptr);
    // The local file of a downloaded image, "" while there is none.
    QString imagePath(const QString &mediaId) const { return _paths.value(mediaId); }

    VoiceState voice(const QString &clientMsgId) const;
    void setVoice(const QString &clientMsgId, VoiceState state);

    static constexpr int kImageSide = 180;

Q_SIGNALS:
    void changed();

private:
    void _decode(const QString &mediaId, const QString &path);

    Fetch _fetch;
    QHash<QString, QPixmap> _previews;
    QHash<QString, QString> _paths;
    QSet<QString> _loading;
    QSet<QString> _failed;
    QString _voiceId;
    VoiceState _voiceState = VoiceState::idle;
};

} // namespace wexa
