#include "me_avatar.h"

#include "chat_service.h"
#include "ui/avatar.h"
#include "ui/detached.h"
#include "ui/theme.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

namespace wexa
{

MeAvatar::MeAvatar(ChatService &chat, int size, QWidget *parent)
    : QWidget(parent), _chat(chat), _size(size)
{
    setFixedSize(size, size);
    setObjectName(QStringLiteral("me-avatar"));
    reload();
}

QString MeAvatar::letter() const
{
    return miniAvatarLetter(_chat.session().displayName());
}

void MeAvatar::reload()
{
    const QString id = _chat.session().avatarFileId;
    setAccessibleName(QStringLiteral("头像"));
    if (id == _mediaId && (!_image.isNull() || id.isEmpty())) {
        update();
        return;
    }
    _mediaId = id;
    _image = QPixmap();
    ++_generation;
    update();
    if (!id.isEmpty())
        runDetached(_load(id, _generation), QStringLiteral("avatar load failed: "));
}

QCoro::Task<void> MeAvatar::_load(QString mediaId, int generation)
{
    QPointer<MeAvatar> self(this);
    const QString file = co_await _chat.mediaFile(mediaId);
    if (!self || generation != _generation)
        co_return;
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        co_return; // the letter stays
    _image = QPixmap::fromImage(image);
    update();
}

void MeAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(0, 0, _size, _size);
    if (_image.isNull()) {
        paintLetterAvatar(painter, area, theme::kBrandGreen, letter(), _size * 0.42);
        return;
    }
    // Cropped to fill: the middle of the picture at the square's scale.
    const QSizeF source = _image.size();
    const qreal scale = std::max(_size / source.width(), _size / source.height());
    const QSizeF shown(_size / scale, _size / scale);
    const QRectF crop((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2,
                      shown.width(), shown.height());
    QPainterPath clip;
    clip.addRoundedRect(area, 6, 6);
    painter.setClipPath(clip);
    painter.drawPixmap(area, _image, crop);
}

} // namespace wexa
