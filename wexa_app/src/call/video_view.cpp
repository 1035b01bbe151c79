/*
 * Shows the latest frame of a media stream: each frameReady signal replaces the stored image and
 * schedules a repaint, and paintEvent scales, clips and mirrors that image. The fresh flag links
 * the two, so a repaint caused by a resize isn't counted as a new frame.
 */
#include "video_view.h"

#include <QPainter>
#include <QPainterPath>

namespace wexa
{

VideoView::VideoView(Fit fit, bool mirror, QWidget *parent)
    : QWidget(parent), _fit(fit), _mirror(mirror)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void VideoView::setSource(std::shared_ptr<platform::MediaStream> stream)
{
    if (stream == _stream)
        return;
    // An old stream that others keep alive would otherwise go on overwriting the new one's frames.
    disconnect(_connection);
    _stream = std::move(stream);
    _frame = _stream ? _stream->lastFrame() : QImage();
    _painted = 0;
    if (_stream) {
        _connection = connect(_stream.get(), &platform::MediaStream::frameReady, this,
                              [this](const QImage &frame) {
                                  _frame = frame;
                                  _fresh = true;
                                  update();
                              });
    }
    update();
}

void VideoView::paintEvent(QPaintEvent *)
{
    if (_frame.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF area = size();
    // A 640 × 480 frame in a 320 × 320 view becomes about 427 × 320 for cover, starting at x -53,
    // and 320 × 240 for contain, starting at y 40.
    QSizeF scaled = QSizeF(_frame.size())
                        .scaled(area, _fit == Fit::cover ? Qt::KeepAspectRatioByExpanding
                                                         : Qt::KeepAspectRatio);
    QRectF target(
        QPointF((area.width() - scaled.width()) / 2, (area.height() - scaled.height()) / 2),
        scaled);
    if (_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(_fit == Fit::cover ? QRectF(rect()) : target, _radius, _radius);
        p.setClipPath(clip);
    } else {
        p.setClipRect(rect());
    }
    if (_mirror) {
        // Together these map x to width - x, a flip about the view's vertical centre line.
        p.translate(area.width(), 0);
        p.scale(-1, 1);
    }
    p.drawImage(target, _frame);
    if (_fresh) {
        _fresh = false;
        ++_painted;
        Q_EMIT framePainted();
    }
}

} // namespace wexa
