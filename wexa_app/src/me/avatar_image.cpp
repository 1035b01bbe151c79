#include "avatar_image.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryFile>

namespace wexa
{

std::unique_ptr<QTemporaryFile> scaledAvatarFile(const QString &source)
{
    QImageReader reader(source);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // Decoding at the target size keeps a large photo from being held whole in memory.
    if (size.isValid() && !(reader.transformation() & QImageIOHandler::TransformationRotate90) &&
        qMax(size.width(), size.height()) > kAvatarMaxSide) {
        reader.setScaledSize(size.scaled(kAvatarMaxSide, kAvatarMaxSide, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    if (qMax(image.width(), image.height()) > kAvatarMaxSide)
        image = image.scaled(kAvatarMaxSide, kAvatarMaxSide, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    const bool alpha = image.hasAlphaChannel();
    auto file = std::make_unique<QTemporaryFile>(
        QDir::temp().filePath(alpha ? QStringLiteral("wexa-avatar-XXXXXX.png")
                                    : QStringLiteral("wexa-avatar-XXXXXX.jpg")));
    if (!file->open())
        return nullptr;
    if (!image.save(file.get(), alpha ? "PNG" : "JPEG", alpha ? -1 : 90))
        return nullptr;
    file->close();
    return file;
}

} // namespace wexa
