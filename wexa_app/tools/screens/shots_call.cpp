/*
 * Shows the call screen without camera, network or second party, by running the CallService over
 * fake parts. hostWith shuts down the previous service, starts a new one on the shared channel and
 * engine, and returns the host widget. A builder then moves the call to the wanted phase: ring
 * delivers an invite, accept answers it, and startCall places a call that nobody answers. The
 * toggle and error functions work on the service's global state and ignore their widget, so a
 * builder has to run first.
 */
#include "shots_call.h"

#include "call/call_channel.h"
#include "call/call_host.h"
#include "call/call_service.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

namespace wexa::screens
{

namespace
{

// A still picture standing in for a camera.
class StillStream : public platform::MediaStream
{
public:
    // The single frame is delivered during construction, before a viewer can attach, and no other
    // follows. A voice stream delivers none.
    StillStream(bool video, QImage picture) : _video(video)
    {
        if (video)
            deliverFrame(picture);
    }
    bool hasAudio() const override { return true; }
    bool hasVideo() const override { return _video; }
    void setAudioEnabled(bool) override {}
    void setVideoEnabled(bool) override {}
    // Fixed answers: the setters above do nothing, so muting or switching off the camera does not
    // change what the stream reports.
    bool audioEnabled() const override { return true; }
    bool videoEnabled() const override { return true; }
    QCoro::Task<void> stop() override { co_return; }

private:
    bool _video;
};

// Draws a head and shoulders on a gradient, in proportion to the size. For 480 x 640 the head is
// centred at (240, 268.8) with a radius of 62.4, and the body starts at y = 396.8 and is 320 high.
// It ends at 716.8, below the edge, so its lower rounded corners are cut off.
QImage picture(QSize size, QColor top, QColor bottom, QColor person)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, top);
    sky.setColorAt(1, bottom);
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(person);
    const qreal w = size.width();
    const qreal h = size.height();
    p.drawEllipse(QPointF(w / 2, h * 0.42), w * 0.13, w * 0.13);
    p.drawRoundedRect(QRectF(w * 0.28, h * 0.62, w * 0.44, h * 0.5), w * 0.12, w * 0.12);
    return image;
}

class StillConnection : public platform::PeerConnection
{
public:
    explicit StillConnection(bool video) : _video(video) {}
    void addStream(std::shared_ptr<platform::MediaStream>) override {}
    QCoro::Task<platform::SessionDescription> createOffer() override
    {
        co_return platform::SessionDescription{QStringLiteral("offer"), QStringLiteral("v=0")};
    }
    QCoro::Task<platform::SessionDescription> createAnswer() override
    {
        co_return platform::SessionDescription{QStringLiteral("answer"), QStringLiteral("v=0")};
    }
    QCoro::Task<void> setLocalDescription(platform::SessionDescription) override { co_return; }
    // The remote picture arrives at this point: the signal is emitted before the task returns, so
    // a receiver must be connected before it sets the remote description.
    QCoro::Task<void> setRemoteDescription(platform::SessionDescription) override
    {
        Q_EMIT remoteStream(std::make_shared<StillStream>(
            _video, picture(QSize(640, 480), QColor(0x5B, 0x7C, 0x99), QColor(0x2E, 0x3B, 0x4E),
                            QColor(0xE8, 0xC9, 0xA8))));
        co_return;
    }
    QCoro::Task<void> addIceCandidate(platform::IceCandidate) override { co_return; }
    QCoro::Task<void> close() override { co_return; }

private:
    bool _video;
};

class StillEngine : public platform::WebRtcEngine
{
public:
    QCoro::Task<std::shared_ptr<platform::MediaStream>> getUserMedia(bool video) override
    {
        co_return std::make_shared<StillStream>(
            video, picture(QSize(480, 640), QColor(0xC9, 0xD6, 0xCF), QColor(0x8A, 0x9A, 0x90),
                           QColor(0x4A, 0x3B, 0x32)));
    }
    // The call carries no video flag, so the connection takes the one stored in the engine,
    // whereas getUserMedia gets its own as an argument.
    QCoro::Task<std::shared_ptr<platform::PeerConnection>>
    createPeerConnection(platform::RtcConfiguration) override
    {
        co_return std::make_shared<StillConnection>(_video);
    }
    // Set by hostWith before the service starts. It has to agree with the kind of call, or the
    // remote side would show a picture in a voice call or none in a video call.
    bool _video = false;
};

// Outgoing signals are dropped and nothing is emitted except by ring, so no answer ever reaches an
// outgoing call and it stays unanswered. memberOf gives the same person for any id.
class SilentChannel : public CallChannel
{
public:
    void sendCallSignal(const QString &, const Json &) override {}
    std::optional<MemberDto> memberOf(const QString &, const QString &) const override
    {
        MemberDto member;
        member.userId = QStringLiteral("peer");
        member.wexaNo = 10002;
        member.nickname = QStringLiteral("陈思远");
        return member;
    }
    void sendSystemText(const QString &, const QString &) override {}
    void ring(bool video)
    {
        // A signal without a receiver is lost, so the service must be running before ring is
        // called. The sender id equals the one in memberOf.
        Q_EMIT callEvent(Json{{"type", "call.invite"},
                              {"conversation_id", "conv"},
                              {"call_id", "c1"},
                              {"call_type", video ? "video" : "voice"},
                              {"from_user_id", "peer"},
                              {"sdp", Json{{"type", "offer"}, {"sdp", "v=0"}}}});
    }
};

// Created on first use and kept until the program ends, so that hostWith and ring work on the same
// object. The same holds for engine.
SilentChannel &channel()
{
    static SilentChannel instance;
    return instance;
}

StillEngine &engine()
{
    static StillEngine instance;
    return instance;
}

// A fresh call service over the still pictures, and the host over a plain page.
QCoro::Task<QWidget *> hostWith(bool video)
{
    // The old service has to be gone before init sets up the next one, and the flag must be in
    // place before a connection is created.
    co_await CallService::shutdown();
    // The error is static and not part of one service, so a text left by callShowError would
    // otherwise show up in the next screen.
    CallService::error().set(std::nullopt);
    engine()._video = video;
    CallService::Options options;
    options.alert = [] {};
    options.stunUrls = QStringList();
    CallService::init(channel(), engine(), options);
    co_return new CallHost(new QLabel(QStringLiteral("home")));
}

} // namespace

QCoro::Task<QWidget *> callIncomingVoice(ScreenEnv &)
{
    QWidget *host = co_await hostWith(false);
    channel().ring(false);
    co_return host;
}

QCoro::Task<QWidget *> callIncomingVideo(ScreenEnv &)
{
    QWidget *host = co_await hostWith(true);
    channel().ring(true);
    co_return host;
}

QCoro::Task<QWidget *> callOutgoing(ScreenEnv &)
{
    QWidget *host = co_await hostWith(true);
    co_await CallService::instance()->startCall(QStringLiteral("conv"), QStringLiteral("peer"),
                                                QStringLiteral("陈思远"), true);
    co_return host;
}

QCoro::Task<QWidget *> callActiveVoice(ScreenEnv &)
{
    QWidget *host = co_await hostWith(false);
    channel().ring(false);
    // Accepting needs the invite that ring has just delivered, so the two calls cannot be swapped.
    co_await CallService::instance()->accept();
    co_return host;
}

QCoro::Task<QWidget *> callActiveVideo(ScreenEnv &)
{
    QWidget *host = co_await hostWith(true);
    channel().ring(true);
    co_await CallService::instance()->accept();
    co_return host;
}

void callToggleCamera(QWidget *)
{
    CallService::instance()->toggleCamera();
}

void callToggleMute(QWidget *)
{
    CallService::instance()->toggleMute();
}

void callShowError(QWidget *)
{
    CallService::error().set(QStringLiteral("对方无应答"));
}

} // namespace wexa::screens
