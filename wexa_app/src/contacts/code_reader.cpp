#include "code_reader.h"

// The reader's UTF-8 text interface (the default wide one is on its way out).
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace wexa
{

std::optional<QString> readQrCode(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    // Grey levels are all the reader needs; any input format converts to them.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(),
                                ZXing::ImageFormat::Lum, static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    return QString::fromStdString(result.text());
}

} // namespace wexa
