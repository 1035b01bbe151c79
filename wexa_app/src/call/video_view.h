#pragma once

#include "webrtc.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace wexa
{

// Paints the video frames of a media stream: scaled to cover the widget or to fit inside it,
// optionally mirrored, with rounded corners when asked.
class VideoView : public QWidget
{
    Q_OBJECT
public:
    enum class Fit { cover, contain };

    explicit VideoView(Fit fit, bool mirror, QWidget *parent = nullptr);

    // The stream to show, or none; the view keeps it alive while shown.
    void setSource(std::shared_ptr<platform::MediaStream> stream);
    bool hasSource() const { return _stream != nullptr; }
    void setCornerRadius(int radius) { _radius = radius; }
    // Frames painted since the source was set.
    int paintedFrames() const { return _painted; }
    QImage frame() const { return _frame; }

Q_SIGNALS:
    void framePainted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Fit _fit;
    bool _mirror;
    int _radius = 0;
    int _painted = 0;
    bool _fresh = false;
    QImage _frame;
    std::shared_ptr<platform::MediaStream> _stream;
    QMetaObject::Connection _connection;
};

} // namespace wexa
