/*
 * Shows one picture as a rounded square that fills in after the widget already exists. loadMedia()
 * first waits for the chat service to supply a file path, while loadFile() starts with one; both
 * end in _decode(), which reads and crops on a pool thread and hands the result back to the GUI
 * thread. paintEvent() draws whatever state is current: grey box, grey box with the fallback icon,
 * or picture. The widget may be deleted during either wait, so the later steps hold it through a
 * QPointer and test that first.
 */
#include "moment_thumbnail.h"

#include "chat_service.h"
#include "ui/detached.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

namespace wexa
{

namespace
{
const QColor kBoxGrey{0xE6, 0xE6, 0xE6};

// The picture cut to a centred square of side pixels (device independent).
QImage squareOf(const QString &path, int side, qreal ratio)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const int edge = int(side * ratio);
    // Large pictures are decoded at a reduced size to save time and memory, with twice the target
    // kept for smooth scaling. For side 96 at ratio 2, edge is 192: a 4000×3000 picture is read as
    // 512×384, scaled to 256×192 and cut from x = 32. The bounding box is square, so a rotation
    // applied on reading does not matter here.
    if (size.isValid() && size.width() > 2 * edge && size.height() > 2 * edge)
        reader.setScaledSize(size.scaled(2 * edge, 2 * edge, Qt::KeepAspectRatioByExpanding));
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    QImage scaled =
        image.scaled(edge, edge, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    scaled = scaled.copy((scaled.width() - edge) / 2, (scaled.height() - edge) / 2, edge, edge);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}
} // namespace

MomentThumbnail::MomentThumbnail(int side, QIcon fallback, QWidget *parent)
    : QToolButton(parent), _side(side), _fallback(std::move(fallback))
{
    setObjectName(QStringLiteral("moment-thumb"));
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
}

void MomentThumbnail::loadMedia(ChatService &chat, const QString &fileId)
{
    // The lambda captures nothing, because captures live in the lambda object, which is gone once
    // loadMedia() returns, while parameters are kept in the coroutine. chat is still a reference
    // and must outlive the fetch.
    auto task = [](QPointer<MomentThumbnail> self, ChatService &chat,
                   QString id) -> QCoro::Task<void> {
        QString path;
        try {
            path = co_await chat.mediaFile(id);
        } catch (const std::exception &e) {
            // The error is only logged; path stays empty, which leads to the failed state below.
            qInfo() << "moment picture failed:" << e.what();
        }
        if (!self)
            co_return;
        if (path.isEmpty()) {
            self->_failed = true;
            self->update();
            co_return;
        }
        self->_decode(path);
    };
    runDetached(task(this, chat, fileId), QStringLiteral("moment picture failed: "));
}

void MomentThumbnail::loadFile(const QString &path)
{
    _decode(path);
}

void MomentThumbnail::_decode(const QString &path)
{
    QPointer<MomentThumbnail> self(this);
    // Side and ratio are read here because a pool thread must not touch the widget.
    const int side = _side;
    const qreal ratio = devicePixelRatioF();
    QThreadPool::globalInstance()->start([self, path, side, ratio] {
        QImage image = squareOf(path, side, ratio);
        // Posted to the application object, since the widget may be gone by now. QPixmap also
        // belongs on the GUI thread, so the worker passes a QImage.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, image = std::move(image)] {
                if (!self)
                    return;
                self->_failed = image.isNull();
                self->_pixmap = QPixmap::fromImage(image);
                self->update();
                Q_EMIT self->loaded();
            },
            Qt::QueuedConnection);
    });
}

void MomentThumbnail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    p.setClipPath(clip);
    if (!_pixmap.isNull()) {
        p.drawPixmap(rect(), _pixmap);
    } else {
        p.fillRect(rect(), kBoxGrey);
        if (_failed) {
            // The icon is at most 28 pixels and at most half the side: 28 for a side of 96, 20 for
            // a side of 40.
            const int icon = std::min(28, _side / 2);
            _fallback.paint(&p, QRect((width() - icon) / 2, (height() - icon) / 2, icon, icon));
        }
    }
    if (underMouse()) {
        p.fillRect(rect(), QColor(0, 0, 0, 18));
    }
}

} // namespace wexa
