#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

namespace wexa::platform
{

// A failure of the media stack; what() is the text shown after the call screen's prefix.
struct MediaError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SessionDescription {
    QString type; // "offer" or "answer"
    QString sdp;
};

struct IceCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;
};

struct RtcConfiguration {
    // STUN server URLs of the one ICE server entry; no TURN server, no credentials.
    QStringList stunUrls;
};

// What arrived of a stream's sound: buffers so far, and the peak of the newest one (0 to 1).
struct AudioStats {
    int buffers = 0;
    double peak = 0;
};

enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };

// A stream of media: the local capture or the peer's media. Video frames arrive on the thread
// that owns the object, as RGB images.
class MediaStream : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool hasAudio() const = 0;
    virtual bool hasVideo() const = 0;
    // A disabled audio track sends silence, a disabled video track black frames.
    virtual void setAudioEnabled(bool on) = 0;
    virtual void setVideoEnabled(bool on) = 0;
    virtual bool audioEnabled() const = 0;
    virtual bool videoEnabled() const = 0;
    // Stops every track; the stream delivers nothing afterwards.
    virtual QCoro::Task<void> stop() = 0;
    virtual AudioStats audioStats() const { return {}; }

    // The newest video frame, or a null image.
    QImage lastFrame() const { return _lastFrame; }
    int frameCount() const { return _frames; }

Q_SIGNALS:
    void frameReady(const QImage &frame);

protected:
    void deliverFrame(const QImage &frame)
    {
        _lastFrame = frame;
        ++_frames;
        Q_EMIT frameReady(frame);
    }

private:
    QImage _lastFrame;
    int _frames = 0;
};

// One peer connection. Callbacks arrive as signals on the thread that owns the object.
class PeerConnection : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Sends every track of the local stream; call before the offer or the answer is made.
    virtual void addStream(std::shared_ptr<MediaStream> local) = 0;
    virtual QCoro::Task<SessionDescription> createOffer() = 0;
    virtual QCoro::Task<SessionDescription> createAnswer() = 0;
    virtual QCoro::Task<void> setLocalDescription(SessionDescription description) = 0;
    virtual QCoro::Task<void> setRemoteDescription(SessionDescription description) = 0;
    virtual QCoro::Task<void> addIceCandidate(IceCandidate candidate) = 0;
    virtual QCoro::Task<void> close() = 0;

Q_SIGNALS:
    void localCandidate(const wexa::platform::IceCandidate &candidate);
    void remoteStream(std::shared_ptr<wexa::platform::MediaStream> stream);
    void stateChanged(wexa::platform::PeerConnectionState state);
};

// Media capture and peer connections.
class WebRtcEngine
{
public:
    virtual ~WebRtcEngine() = default;
    // The microphone, and the camera when video is set. Throws MediaError when a device is
    // missing or refused.
    virtual QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(bool video) = 0;
    virtual QCoro::Task<std::shared_ptr<PeerConnection>>
    createPeerConnection(RtcConfiguration configuration) = 0;
};

// The engine of this platform: GStreamer webrtcbin. Capture sources come from the settings in
// audio_settings.h and webrtc_settings.h.
std::unique_ptr<WebRtcEngine> createWebRtcEngine();

} // namespace wexa::platform

Q_DECLARE_METATYPE(wexa::platform::IceCandidate)
