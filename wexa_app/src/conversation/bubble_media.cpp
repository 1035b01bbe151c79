/*
 * Answers painting code at once and does the slow work behind it. The first image() call for an id
 * starts a fetch, _decode() cuts the preview on a pool thread, and a queued call stores it and
 * emits changed(). An id stays in _loading until it moves to _previews or _failed; a failure is
 * kept, so it is not fetched again. Voice state is one id with its state, so one note at a time
 * can be active.
 */
#include "bubble_media.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

namespace wexa
{

namespace
{
// Scaled to cover the square, then cut to it (the bubble crops to fill).
QImage squarePreview(const QString &path, int side)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Without a size known in advance the image is decoded in full and scaled afterwards.
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        // Decode only what the preview needs: large photos stay cheap.
        const QSize target = size.scaled(side * 2, side * 2, Qt::KeepAspectRatioByExpanding);
        if (target.width() < size.width())
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image =
        image.scaled(side * 2, side * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Keeps the centre: for side 180 the square is 360, a 4000x3000 photo is scaled to 480x360,
    // and 60 pixels go from the left and right.
    const int x = (image.width() - side * 2) / 2;
    const int y = (image.height() - side * 2) / 2;
    return image.copy(x, y, side * 2, side * 2);
}
} // namespace

BubbleMedia::BubbleMedia(Fetch fetch, QObject *parent) : QObject(parent), _fetch(std::move(fetch))
{
}

BubbleMedia::ImageState BubbleMedia::image(const QString &mediaId, QPixmap *preview)
{
    if (const auto it = _previews.constFind(mediaId); it != _previews.constEnd()) {
        if (preview)
            *preview = *it;
        return ImageState::ready;
    }
    if (_failed.contains(mediaId))
        return ImageState::failed;
    if (mediaId.isEmpty() || _loading.contains(mediaId))
        return ImageState::loading;
    // Marked before the fetch starts, so repaints in the meantime do not start a second one.
    _loading.insert(mediaId);
    QPointer<BubbleMedia> self(this);
    _fetch(mediaId, [self, mediaId](QString path, QString error) {
        // The callback may arrive after this object is gone.
        if (!self)
            return;
        if (!error.isEmpty() || path.isEmpty()) {
            self->_loading.remove(mediaId);
            self->_failed.insert(mediaId);
            Q_EMIT self->changed();
            return;
        }
        // Stored before decoding, so imagePath() has the file even if no preview can be made from
        // it.
        self->_paths.insert(mediaId, path);
        self->_decode(mediaId, path);
    });
    return ImageState::loading;
}

void BubbleMedia::_decode(const QString &mediaId, const QString &path)
{
    QPointer<BubbleMedia> self(this);
    // The worker only carries self along; it is tested and used in the queued call on the
    // application object's thread. The result crosses as a QImage because a QPixmap belongs on the
    // GUI thread.
    QThreadPool::globalInstance()->start([self, mediaId, path] {
        QImage image = squarePreview(path, kImageSide);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, mediaId, image = std::move(image)] {
                if (!self)
                    return;
                self->_loading.remove(mediaId);
                if (image.isNull())
                    self->_failed.insert(mediaId);
                else
                    self->_previews.insert(mediaId, QPixmap::fromImage(image));
                Q_EMIT self->changed();
            },
            Qt::QueuedConnection);
    });
}

BubbleMedia::VoiceState BubbleMedia::voice(const QString &clientMsgId) const
{
    return clientMsgId == _voiceId ? _voiceState : VoiceState::idle;
}

void BubbleMedia::setVoice(const QString &clientMsgId, VoiceState state)
{
    // A late idle for an earlier note must not stop the current one: if B plays after A, idle for
    // A is ignored.
    if (state == VoiceState::idle && clientMsgId != _voiceId)
        return;
    _voiceId = state == VoiceState::idle ? QString() : clientMsgId;
    _voiceState = state;
    Q_EMIT changed();
}

} // namespace wexa
