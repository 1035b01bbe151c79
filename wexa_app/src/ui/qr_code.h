#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace wexa
{

// The modules of a QR code (medium error correction, 8-bit mode, UTF-8 text).
struct QrMatrix {
    // Modules per side, without the quiet zone.
    int size = 0;
    std::vector<bool> dark;

    bool at(int x, int y) const { return dark[static_cast<size_t>(y * size + x)]; }
    // None when the text does not fit into a QR code.
    static std::optional<QrMatrix> encode(const QString &text);
};

// The modules around a code that stay light, so that readers find its edges.
inline constexpr int kQrQuietZone = 4;

// The code as a black-on-white image, moduleSize pixels per module, quiet zone included.
QImage qrImage(const QString &text, int moduleSize);

// Shows a QR code as large as fits, every module the same whole number of device pixels
// (so the edges stay sharp at any scale), centred on white with the quiet zone.
class QrCodeView : public QWidget
{
    Q_OBJECT
public:
    explicit QrCodeView(const QString &text = {}, int side = 220, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return _text; }
    QSize sizeHint() const override { return QSize(_side, _side); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    std::optional<QrMatrix> _matrix;
    int _side;
};

} // namespace wexa
