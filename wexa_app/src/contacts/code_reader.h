#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace wexa
{

// The text of the first QR code found in an image (a picture file or a screenshot), or none.
std::optional<QString> readQrCode(const QImage &image);

} // namespace wexa
