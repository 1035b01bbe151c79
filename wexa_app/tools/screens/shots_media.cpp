/*
 * Builds an image viewer over a painted picture and a bare row with a hold-to-talk button, neither
 * of which needs a chat service. The viewer sits on a Navigator, and the button is found again
 * through its row by buttonOf(). The remaining functions zoom the viewer or feed the recorder the
 * positions of a press and a move, so no real mouse is needed.
 */
#include "shots_media.h"

#include "media/hold_to_talk_button.h"
#include "media/image_viewer_page.h"
#include "media/voice_recorder.h"
#include "ui/detached.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace wexa::screens
{

namespace
{
// A landscape photo stand-in: sky, sun and two hills.
QImage demoPhoto()
{
    // The new image holds undefined pixels until the sky has been filled over its whole area.
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(0x4A, 0x90, 0xE2));
    sky.setColorAt(1, QColor(0xF5, 0xD0, 0x9B));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xE0, 0x82));
    painter.drawEllipse(QPointF(880, 260), 90, 90);
    // Each hill is a curve closed along the bottom edge. The far one is painted first so that the
    // near one covers its lower part.
    QPainterPath far;
    far.moveTo(0, 620);
    far.cubicTo(300, 420, 600, 560, 1200, 480);
    far.lineTo(1200, 800);
    far.lineTo(0, 800);
    painter.setBrush(QColor(0x5E, 0x8C, 0x61));
    painter.drawPath(far);
    QPainterPath near;
    near.moveTo(0, 720);
    near.cubicTo(400, 600, 800, 760, 1200, 650);
    near.lineTo(1200, 800);
    near.lineTo(0, 800);
    painter.setBrush(QColor(0x3B, 0x6E, 0x3F));
    painter.drawPath(near);
    return image;
}

HoldToTalkButton *buttonOf(QWidget *row)
{
    return row->findChild<HoldToTalkButton *>();
}
} // namespace

QCoro::Task<QWidget *> imageViewerPage(ScreenEnv &)
{
    auto *navigator = new Navigator();
    navigator->setRoot(new QWidget());
    runDetached([](Navigator *n, QWidget *p) -> QCoro::Task<void> { co_await n->push(p); }(
                                                 navigator, new ImageViewerPage(demoPhoto())),
                QStringLiteral("screen push failed: "));
    co_return navigator;
}

// Passes a point 150 to the right of the page's centre and 80 above it, as y grows downwards. The
// page must have its final size by then, because the centre comes from its rectangle.
void imageViewerZoomIn(QWidget *navigator)
{
    auto *page = navigator->findChild<ImageViewerPage *>();
    page->zoomBy(2.5, QRectF(page->rect()).center() + QPointF(150, -80));
}

// A source already set in the environment is kept. Otherwise the variable is set before the button
// is built, and it stays set for the rest of the process.
QCoro::Task<QWidget *> holdToTalk(ScreenEnv &)
{
    // The screens run without a sound card: the test tone stands in for the microphone.
    if (qEnvironmentVariableIsEmpty("WEXA_AUDIO_SOURCE"))
        qputenv("WEXA_AUDIO_SOURCE", "audiotestsrc is-live=true");
    auto *row = new QWidget();
    theme::setRole(row, "page");
    row->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 90, 12, 10);
    auto *button = new HoldToTalkButton(row);
    button->setMinimumWidth(420);
    layout->addWidget(button);
    co_return row;
}

bool holdToTalkReady(QWidget *row)
{
    return buttonOf(row) != nullptr;
}

void holdToTalkRecord(QWidget *row)
{
    buttonOf(row)->recorder()->press(20);
}

// The move ends 10 beyond the cancel distance, measured from the press at 20. If that distance
// were 80, the position would go from 20 to -70, which is 90 away. The press must come first,
// since the distance is counted from it.
void holdToTalkArmCancel(QWidget *row)
{
    VoiceRecorder *recorder = buttonOf(row)->recorder();
    recorder->press(20);
    recorder->move(20 - VoiceRecorder::kCancelDistance - 10);
}

} // namespace wexa::screens
