/*
 * Encodes text with libqrencode into a square matrix of modules and paints it, either into an
 * image with a given module size or into a widget that works out the size itself. Both painters
 * shift the matrix by the quiet zone. The widget encodes when its text is set, so repaints only
 * read the stored matrix.
 */
#include "qr_code.h"

#include <qrencode.h>

#include <QPainter>

#include <cmath>
#include <memory>

namespace wexa
{

std::optional<QrMatrix> QrMatrix::encode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that holds the data.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(utf8.size()),
                          reinterpret_cast<const unsigned char *>(utf8.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.dark.resize(static_cast<size_t>(code->width) * static_cast<size_t>(code->width));
    // Each byte carries several flags; the lowest bit alone tells whether the module is dark.
    for (size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

QImage qrImage(const QString &text, int moduleSize)
{
    const auto matrix = QrMatrix::encode(text);
    if (!matrix || moduleSize < 1)
        return {};
    const int side = (matrix->size + 2 * kQrQuietZone) * moduleSize;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 0; y < matrix->size; ++y) {
        for (int x = 0; x < matrix->size; ++x) {
            if (matrix->at(x, y))
                p.fillRect((x + kQrQuietZone) * moduleSize, (y + kQrQuietZone) * moduleSize,
                           moduleSize, moduleSize, Qt::black);
        }
    }
    return image;
}

QrCodeView::QrCodeView(const QString &text, int side, QWidget *parent)
    : QWidget(parent), _side(side)
{
    setObjectName(QStringLiteral("qr-code"));
    setMinimumSize(side, side);
    setText(text);
}

void QrCodeView::setText(const QString &text)
{
    _text = text;
    // Empty text and text that does not fit both leave no matrix, and the widget then paints plain
    // white.
    _matrix = text.isEmpty() ? std::nullopt : QrMatrix::encode(text);
    setAccessibleName(QStringLiteral("二维码"));
    update();
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!_matrix)
        return;
    // Whole device pixels per module: no blurred or uneven module edges at any scale.
    const qreal dpr = devicePixelRatioF();
    const int total = _matrix->size + 2 * kQrQuietZone;
    const int devSide = static_cast<int>(std::floor(std::min(width(), height()) * dpr));
    // A 21-module code has a total of 29. On a side of 220 at a ratio of 1.5, devSide is 330,
    // module is 330 / 29 = 11 and 319 pixels are drawn.
    const int module = std::max(1, devSide / total);
    const int drawn = module * total;
    p.save();
    // Cancels the painter's own scaling, so that the coordinates below count device pixels.
    p.scale(1 / dpr, 1 / dpr);
    const int left = static_cast<int>(std::round((width() * dpr - drawn) / 2));
    const int top = static_cast<int>(std::round((height() * dpr - drawn) / 2));
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < _matrix->size; ++y) {
        for (int x = 0; x < _matrix->size; ++x) {
            if (_matrix->at(x, y))
                p.fillRect(left + (x + kQrQuietZone) * module, top + (y + kQrQuietZone) * module,
                           module, module, Qt::black);
        }
    }
    p.restore();
}

} // namespace wexa
