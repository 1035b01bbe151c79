#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

class QToolButton;

namespace wexa
{

// A black full-screen page with a back button and one image fitted inside it, which can be
// zoomed (wheel, pinch, Ctrl+plus/minus; up to 5 times) and panned (drag) while zoomed.
// Double-click toggles between fitted and 2 times. Esc or the back button closes it.
// Keys: "image-viewer", "image-viewer-back".
class ImageViewerPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxZoom = 5.0;

    explicit ImageViewerPage(const QImage &image, QWidget *parent = nullptr);
    // Reads the image file; an unreadable file shows a broken-image sign.
    explicit ImageViewerPage(const QString &path, QWidget *parent = nullptr);

    // 1 = fitted inside the page.
    double zoom() const { return _zoom; }
    // The image centre's shift from the page centre, in pixels.
    QPointF offset() const { return _offset; }
    // The rectangle the image is painted in.
    QRectF imageRect() const;

    // Zooms by factor keeping the image point under anchor (widget coordinates) in place.
    void zoomBy(double factor, QPointF anchor);
    void panBy(QPointF delta);
    void resetView();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void _close();
    double _fitScale() const;
    void _clampOffset();

    QImage _image;
    QToolButton *_back;
    double _zoom = 1.0;
    QPointF _offset;
    std::optional<QPointF> _dragFrom;
};

// Pushes an ImageViewerPage of path on context's navigator (a window of its own without one).
void openImageViewer(QWidget *context, const QString &path);

} // namespace wexa
