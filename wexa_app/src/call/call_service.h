#pragma once

#include "call_state.h"
#include "json_bounded.h"
#include "observable.h"
#include "webrtc.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace wexa
{

class CallChannel;
class ChatService;

// The observable values of calls. The app has one set (CallService::callState/error); a test
// that runs two services in one process gives each its own.
struct CallValues {
    Observable<std::optional<CallState>> callState;
    Observable<std::optional<QString>> error;
};

// One-to-one voice and video calls of the signed-in user: signalling over the real-time
// channel, media over a peer connection, the ring and no-answer time-outs and the call record.
// At most one call at a time; one app-wide instance between sign-in and sign-out.
class CallService : public QObject
{
    Q_OBJECT
public:
    struct Options {
        // Wall-clock time in ms; tests replace it.
        std::function<qint64()> nowMs;
        std::chrono::milliseconds ringTimeout{30000};
        std::chrono::milliseconds noAnswerTimeout{30000};
        // The alert sound of an incoming call; empty: the system's beep.
        std::function<void()> alert;
        // STUN servers of the peer connection; empty: the configured ones.
        std::optional<QStringList> stunUrls;
        // Where the call state and error go; none: the app-wide values.
        CallValues *values = nullptr;
    };

    CallService(CallChannel &channel, platform::WebRtcEngine &engine, Options options,
                QObject *parent = nullptr);
    ~CallService() override;

    // App-wide values: they outlive every instance.
    static Observable<std::optional<CallState>> &callState();
    static Observable<std::optional<QString>> &error();
    static CallService *instance();
    // The values this service publishes to.
    CallValues &values() const { return _values; }

    // Creates the instance for the chat service unless one exists.
    static void init(ChatService &chat);
    // The same with a given channel and engine (owned by the caller, outliving the instance).
    static void init(CallChannel &channel, platform::WebRtcEngine &engine, Options options);
    static QCoro::Task<void> shutdown();

    const Observable<std::shared_ptr<platform::MediaStream>> &remoteStream() const
    {
        return _remoteStream;
    }
    const Observable<std::shared_ptr<platform::MediaStream>> &localStream() const
    {
        return _localStream;
    }

    // The peer connection's state; New while there is none.
    const Observable<platform::PeerConnectionState> &connectionState() const
    {
        return _connectionState;
    }

    QCoro::Task<void> startCall(QString conversationId, QString peerUserId, QString peerName,
                                bool video);
    QCoro::Task<void> accept();
    QCoro::Task<void> reject();
    QCoro::Task<void> hangup();
    void toggleMute();
    void toggleCamera();

    // The configured STUN servers: WEXA_STUN_SERVERS (comma-separated; set but empty for none)
    // or two public servers.
    static QStringList configuredStunUrls();

private:
    QCoro::Task<void> _setupMedia(bool video);
    QCoro::Task<void> _newPeerConnection();
    void _wirePc(platform::PeerConnection *pc);
    void _onSignal(const Json &event);
    QCoro::Task<void> _handle(Json event);
    void _send(const QString &type, const Json &extra);
    void _rejectRaw(const Json &invite);
    void _recordIfNeeded(const std::optional<CallState> &state);
    void _err(const QString &message);
    QCoro::Task<void> _cleanup(bool notifyPeer = false);
    QCoro::Task<void> _dispose();
    void _startTimer(std::chrono::milliseconds after, CallPhase expected);
    void _onTimer(CallPhase expected);
    qint64 _now() const;

    CallChannel &_channel;
    platform::WebRtcEngine &_engine;
    Options _options;
    CallValues &_values;
    Observable<std::shared_ptr<platform::MediaStream>> _remoteStream;
    Observable<std::shared_ptr<platform::MediaStream>> _localStream;
    Observable<platform::PeerConnectionState> _connectionState{platform::PeerConnectionState::New};
    std::shared_ptr<platform::PeerConnection> _pc;
    std::shared_ptr<platform::MediaStream> _local;
    QMetaObject::Connection _subscription;
    std::unique_ptr<QTimer> _timer;
    std::optional<Json> _pendingOffer;
    bool _caller = false;
    // Set while startCall or accept builds media; a second one is refused meanwhile.
    bool _preparing = false;
    // Moves on at every clean-up, so that a wait that outlived its call drops its results.
    quint64 _epoch = 0;
    bool _disposed = false;
    // Owned channel and engine of the instance made by init(ChatService&).
    std::unique_ptr<CallChannel> _ownChannel;
    std::unique_ptr<platform::WebRtcEngine> _ownEngine;
};

} // namespace wexa
