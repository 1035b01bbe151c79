// The GStreamer media stack on its own: device start-up that leaves the caller's event loop
// running, and peer input that names no media line.
#include "run_task.h"
#include "webrtc.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace wexa::platform;
using wexa::testing::runTask;

namespace
{

TEST(WebRtc, TheCallersEventLoopRunsWhileTheDevicesOpen)
{
    // A camera that never delivers holds its probe for the whole time-out.
    const QByteArray saved = qgetenv("WEXA_VIDEO_SOURCE");
    qputenv("WEXA_VIDEO_SOURCE", "appsrc");
    const auto engine = createWebRtcEngine();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    try {
        runTask(engine->getUserMedia(true), 20000);
        ADD_FAILURE() << "a camera that delivers nothing was taken";
    } catch (const MediaError &e) {
        EXPECT_STREQ(e.what(), "未检测到摄像头");
    }
    qputenv("WEXA_VIDEO_SOURCE", saved);
    // The probe waited about 3 s; the caller's timer went on firing meanwhile.
    EXPECT_GT(ticks, 20);
}

TEST(WebRtc, ACandidateForANegativeMediaLineIsRefused)
{
    const auto engine = createWebRtcEngine();
    const auto local = runTask(engine->getUserMedia(false), 20000);
    const auto pc = runTask(engine->createPeerConnection({}), 20000);
    pc->addStream(local);
    const SessionDescription offer = runTask(pc->createOffer(), 20000);
    EXPECT_FALSE(offer.sdp.isEmpty());
    const QString line = QStringLiteral("candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host");
    EXPECT_THROW(runTask(pc->addIceCandidate({line, std::nullopt, -1})), MediaError);
    EXPECT_NO_THROW(runTask(pc->addIceCandidate({line, std::nullopt, 0})));
    runTask(pc->close());
    runTask(local->stop());
}

} // namespace
