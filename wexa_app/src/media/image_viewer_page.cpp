/*
 * Shows one image on a black page, its view described by a zoom relative to the fitted size and an
 * offset of the image centre from the page centre. Wheel, keys, double-click and pinches change
 * the view through zoomBy or resetView, and dragging goes through panBy. Zooming, panning and
 * resizing end in _clampOffset, which keeps the offset within bounds for the current size, and
 * painting derives the rectangle afresh from both values. Closing depends on whether the page was
 * pushed on a navigator or stands as a window.
 */
#include "image_viewer_page.h"

#include "ui/detached.h"
#include "ui/icon_loader.h"
#include "ui/navigator.h"

#include <QGestureEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace wexa
{

namespace
{
// One wheel notch (120 units) zooms by this factor.
constexpr double kWheelStep = 1.25;
constexpr double kDoubleClickZoom = 2.0;

// Auto-transform applies the orientation stored in the file, so a photo taken sideways appears
// upright. A failed read gives a null image, which the page takes as its sign to paint the
// broken-image icon.
QImage readImage(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}
} // namespace

ImageViewerPage::ImageViewerPage(const QImage &image, QWidget *parent)
    : QWidget(parent), _image(image), _back(new QToolButton(this))
{
    setObjectName(QStringLiteral("image-viewer"));
    setAccessibleName(QStringLiteral("图片"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    // Gesture events for a touch-screen pinch are delivered only to widgets that have grabbed the
    // gesture; event() relies on this.
    grabGesture(Qt::PinchGesture);

    _back->setObjectName(QStringLiteral("image-viewer-back"));
    _back->setIcon(IconLoader::icon(Icon::Back, Qt::white));
    _back->setIconSize(QSize(24, 24));
    _back->setToolTip(QStringLiteral("返回"));
    _back->setAccessibleName(QStringLiteral("返回"));
    _back->setAutoRaise(true);
    // The radius is half of the fixed 40 pixel size below, which makes the backdrop a circle. Its
    // dark tint keeps the white arrow visible over a bright image.
    _back->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,90); border: none; "
                                        "border-radius: 20px; }"));
    _back->setFixedSize(40, 40);
    _back->move(12, 12);
    _back->setCursor(Qt::PointingHandCursor);
    connect(_back, &QToolButton::clicked, this, &ImageViewerPage::_close);
}

ImageViewerPage::ImageViewerPage(const QString &path, QWidget *parent)
    : ImageViewerPage(readImage(path), parent)
{
}

// The smaller of the two ratios makes the whole image fit. It may exceed 1, so a 400x300 image on
// an 800x600 page is enlarged by 2. The early return avoids dividing by a null image's zero size
// and a zero scale before the page has a size.
double ImageViewerPage::_fitScale() const
{
    if (_image.isNull() || width() <= 0 || height() <= 0)
        return 1.0;
    return std::min(double(width()) / _image.width(), double(height()) / _image.height());
}

QRectF ImageViewerPage::imageRect() const
{
    if (_image.isNull())
        return {};
    const double scale = _fitScale() * _zoom;
    QRectF box(QPointF(), QSizeF(_image.width() * scale, _image.height() * scale));
    box.moveCenter(QRectF(rect()).center() + _offset);
    return box;
}

// Changes the zoom by a factor, then moves the offset so that the anchor point stays put. On an
// 800x600 page with no offset, doubling at (500, 300) gives fromAnchor (-100, 0) and a new offset
// of 500 - 200 - 400 = -100. The image centre is then at 300, and the point once 100 to its right
// is 200 to its right, still at 500. The final clamp may move the point when an edge would be
// uncovered.
void ImageViewerPage::zoomBy(double factor, QPointF anchor)
{
    // Written as a negation so that NaN is refused as well as zero and negative factors.
    if (_image.isNull() || !(factor > 0))
        return;
    const double zoom = std::clamp(_zoom * factor, 1.0, kMaxZoom);
    // The ratio really applied after clamping, not the requested factor; at either limit it is 1
    // and the image does not drift.
    const double applied = zoom / _zoom;
    const QPointF centre = QRectF(rect()).center();
    // The image point under the anchor stays under it.
    const QPointF fromAnchor = centre + _offset - anchor;
    _zoom = zoom;
    _offset = anchor + fromAnchor * applied - centre;
    _clampOffset();
    update();
}

void ImageViewerPage::panBy(QPointF delta)
{
    _offset += delta;
    _clampOffset();
    update();
}

void ImageViewerPage::resetView()
{
    _zoom = 1.0;
    _offset = {};
    update();
}

// The spare is half of what sticks out of the page on each axis, and the offset may go that far
// either way. A 1600x900 image on an 800x600 page fits at 0.5; at zoom 2 it is 1600x900 pixels, so
// x may reach 400 and y 150. A null image has no spare, so its offset returns to zero.
void ImageViewerPage::_clampOffset()
{
    // An image smaller than the page stays centred; a larger one never uncovers its edge.
    const double scale = _fitScale() * _zoom;
    const double spareX = std::max(0.0, (_image.width() * scale - width()) / 2);
    const double spareY = std::max(0.0, (_image.height() * scale - height()) / 2);
    _offset.setX(std::clamp(_offset.x(), -spareX, spareX));
    _offset.setY(std::clamp(_offset.y(), -spareY, spareY));
}

void ImageViewerPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (_image.isNull()) {
        IconLoader::paint(painter, Icon::BrokenImage,
                          QRectF(width() / 2.0 - 32, height() / 2.0 - 32, 64, 64),
                          QColor(0x88, 0x88, 0x88));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), _image);
}

// The fitted scale depends on the page size, so an offset valid before the resize may now uncover
// an edge. The zoom is kept.
void ImageViewerPage::resizeEvent(QResizeEvent *event)
{
    _clampOffset();
    QWidget::resizeEvent(event);
}

// The power makes partial and opposite turns consistent: one notch up gives 1.25, one down 0.8,
// and half a notch twice equals a full one. Purely horizontal scrolling gives zero and is left to
// the default handling of the event.
void ImageViewerPage::wheelEvent(QWheelEvent *event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    zoomBy(std::pow(kWheelStep, notches), event->position());
    event->accept();
}

void ImageViewerPage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _dragFrom = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void ImageViewerPage::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragFrom)
        return;
    panBy(event->position() - *_dragFrom);
    // The start point moves along with the pointer, so each event adds just its own step.
    _dragFrom = event->position();
}

void ImageViewerPage::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    _dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
}

// Handled without calling the press handler, so the second click of a double-click starts no drag.
void ImageViewerPage::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (_zoom > 1.0)
        resetView();
    else
        zoomBy(kDoubleClickZoom, event->position());
}

void ImageViewerPage::keyPressEvent(QKeyEvent *event)
{
    const QPointF centre = QRectF(rect()).center();
    switch (event->key()) {
    case Qt::Key_Escape:
        _close();
        return;
    case Qt::Key_Plus:
    // The equals key shares a key with plus on many keyboards, so zooming in works without Shift.
    case Qt::Key_Equal:
        zoomBy(kWheelStep, centre);
        return;
    case Qt::Key_Minus:
        zoomBy(1 / kWheelStep, centre);
        return;
    case Qt::Key_0:
        resetView();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool ImageViewerPage::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        // Touchpad pinch: value is the change of scale since the last event.
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomBy(1.0 + gesture->value(), gesture->position());
            return true;
        }
    } else if (event->type() == QEvent::Gesture) {
        // Touch-screen pinch.
        auto *gestures = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture))) {
            // Other changes, such as the pinch centre moving, must not apply the last scale factor
            // again.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                zoomBy(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

// A page on the navigator has to be popped so the one below comes back; otherwise it is a window
// and is closed.
void ImageViewerPage::_close()
{
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->isPushed(this))
        navigator->popPage(this);
    else
        close();
}

void openImageViewer(QWidget *context, const QString &path)
{
    auto *page = new ImageViewerPage(path);
    if (Navigator *navigator = context ? Navigator::of(context) : nullptr) {
        // The pointers are passed as parameters, not captured, because parameters are kept in the
        // coroutine frame while captures would die with the temporary lambda at the first
        // suspension.
        runDetached([](Navigator *n,
                       QWidget *p) -> QCoro::Task<void> { co_await n->push(p); }(navigator, page),
                    QStringLiteral("image viewer failed: "));
        return;
    }
    // The window has no parent to delete it, so closing must do so.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(context ? context->window()->size() : QSize(800, 600));
    page->show();
}

} // namespace wexa
