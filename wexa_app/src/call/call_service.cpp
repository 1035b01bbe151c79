/*
 * Runs one call at a time from signalling to media. Local requests and channel events both change
 * one published call state, which also addresses outgoing signals and guards against a second
 * call. An outgoing call prepares media, connection and offer before it publishes its state and
 * sends the invite; an incoming one publishes first and prepares media only when accepted. Every
 * ending goes through the same clean-up, which raises an epoch counter. Coroutines compare that
 * counter after their waits, so work begun for an ended call stops instead of touching the next
 * one.
 */
#include "call_service.h"

#include "call_channel.h"
#include "chat_service.h"

#include <QApplication>
#include <QDateTime>
#include <QLoggingCategory>

#include <limits>

namespace wexa
{

namespace
{
Q_LOGGING_CATEGORY(lcCallService, "wexa.call")

CallService *g_instance = nullptr;

// Built at first use and shared by every service that was given no values of its own, so observers
// can subscribe before an instance exists and keep their subscription after it is gone.
CallValues &appValues()
{
    static CallValues values;
    return values;
}

// A missing key and a value of another type both give an empty string, so callers need only one
// emptiness check and a malformed event throws nothing here.
QString stringOf(const Json &event, const char *key)
{
    const auto it = event.find(key);
    if (it == event.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

QString sdpText(const Json &sdp)
{
    return stringOf(sdp, "sdp");
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Thrown when the call ended while a start or an answer was being prepared.
struct Cancelled : std::runtime_error {
    // Derives from std::runtime_error so that the ordinary failure handler catches it too; that
    // handler then sees the changed epoch and returns without showing an error.
    Cancelled() : std::runtime_error("cancelled") {}
};

// Payloads are built outside coroutines: GCC 12 mishandles braced JSON temporaries in them.
Json reasonOf(const char *reason)
{
    return Json{{"reason", reason}};
}

Json inviteExtra(bool video, const QString &offer)
{
    return Json{{"call_type", video ? "video" : "voice"},
                {"sdp", Json{{"type", "offer"}, {"sdp", utf8(offer)}}}};
}

// Takes the state as accept() read it before its waits, so the answer is addressed to the call the
// user accepted.
Json answerPayload(const CallState &call, const QString &answer)
{
    return Json{{"conversation_id", utf8(call.conversationId)},
                {"to_user_id", utf8(call.peerUserId)},
                {"call_id", utf8(call.callId)},
                {"sdp", Json{{"type", "answer"}, {"sdp", utf8(answer)}}}};
}

// Runs a task nobody waits for; its failure is logged.
QCoro::Task<void> detached(QCoro::Task<void> task, const char *what)
{
    // The task is awaited inside the try, so an exception thrown after a suspension is caught here
    // as well as one thrown before it.
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qCInfo(lcCallService).noquote() << what << "failed:" << e.what();
    }
}
} // namespace

// _values is chosen from _options after the argument has been moved into it; this works because
// _options is declared before _values in the class. Channel and engine are kept as references and
// must outlive their use here.
CallService::CallService(CallChannel &channel, platform::WebRtcEngine &engine, Options options,
                         QObject *parent)
    : QObject(parent), _channel(channel), _engine(engine), _options(std::move(options)),
      _values(_options.values ? *_options.values : appValues())
{
    // Empty callbacks are replaced here, so later code can call both without testing them.
    if (!_options.nowMs)
        _options.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!_options.alert)
        _options.alert = [] { QApplication::beep(); };
    // _bind
    _subscription = connect(&_channel, &CallChannel::callEvent, this, &CallService::_onSignal);
}

CallService::~CallService()
{
    disconnect(_subscription);
    // Only the registered instance clears the global pointer; a service constructed directly
    // leaves it alone.
    if (g_instance == this)
        g_instance = nullptr;
}

Observable<std::optional<CallState>> &CallService::callState()
{
    return appValues().callState;
}

Observable<std::optional<QString>> &CallService::error()
{
    return appValues().error;
}

CallService *CallService::instance()
{
    return g_instance;
}

void CallService::init(ChatService &chat)
{
    if (g_instance)
        return;
    auto channel = std::make_unique<ChatCallChannel>(chat);
    auto engine = platform::createWebRtcEngine();
    // The references passed here stay valid when the two unique pointers move into the instance
    // below, since a move changes the owner and not the address of the object.
    g_instance = new CallService(*channel, *engine, Options{});
    g_instance->_ownChannel = std::move(channel);
    g_instance->_ownEngine = std::move(engine);
}

void CallService::init(CallChannel &channel, platform::WebRtcEngine &engine, Options options)
{
    if (g_instance)
        return;
    g_instance = new CallService(channel, engine, std::move(options));
}

QCoro::Task<void> CallService::shutdown()
{
    // The global pointer is cleared before the first wait, so instance() gives null during
    // disposal and a second shutdown returns at once. The object is deleted only after its
    // clean-up has finished.
    CallService *service = std::exchange(g_instance, nullptr);
    if (!service)
        co_return;
    co_await service->_dispose();
    delete service;
}

QCoro::Task<void> CallService::_dispose()
{
    // Set before the clean-up waits, so a preparation that resumes in the meantime cancels itself.
    _disposed = true;
    disconnect(_subscription);
    co_await _cleanup(false);
    _values.error.set(std::nullopt);
}

QStringList CallService::configuredStunUrls()
{
    // A set variable replaces the defaults even when it yields nothing: "a, ,b" gives the two
    // entries a and b, while "" or "," gives an empty list.
    if (qEnvironmentVariableIsSet("WEXA_STUN_SERVERS")) {
        QStringList urls;
        for (const QString &url : qEnvironmentVariable("WEXA_STUN_SERVERS").split(QLatin1Char(',')))
            if (!url.trimmed().isEmpty())
                urls << url.trimmed();
        return urls;
    }
    return {QStringLiteral("stun:stun.cloudflare.com:3478"),
            QStringLiteral("stun:stun.l.google.com:19302")};
}

qint64 CallService::_now() const
{
    return _options.nowMs();
}

void CallService::_err(const QString &message)
{
    _values.error.set(message);
}

// The strings are taken by value because the coroutine uses them after suspending, when the
// caller's own may be gone. _preparing covers the time before a call state exists; from then on
// the state itself blocks another call.
QCoro::Task<void> CallService::startCall(QString conversationId, QString peerUserId,
                                         QString peerName, bool video)
{
    if (_values.callState.value() || _preparing) {
        _err(QStringLiteral("当前已有通话进行中"));
        co_return;
    }
    if (peerUserId.isEmpty()) {
        _err(QStringLiteral("无法确定对方账号"));
        co_return;
    }
    _caller = true;
    // The id is "c" followed by the microseconds since the epoch of the system clock, so calls
    // started at different microseconds get different ids.
    const QString callId = QStringLiteral("c") +
                           QString::number(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
    // The pointer tells whether the service still exists after a wait, the epoch whether the call
    // does. The pointer has to be tested first, since reading _epoch through a deleted object is
    // invalid.
    QPointer<CallService> self(this);
    const quint64 epoch = _epoch;
    _preparing = true;
    std::optional<QString> failure;
    try {
        co_await _setupMedia(video);
        co_await _newPeerConnection();
        // A local shared pointer keeps the connection alive across the waits even if a clean-up
        // takes _pc away.
        const std::shared_ptr<platform::PeerConnection> pc = _pc;
        const platform::SessionDescription offer = co_await pc->createOffer();
        if (!self || _epoch != epoch || _disposed)
            throw Cancelled();
        co_await pc->setLocalDescription(offer);
        if (!self || _epoch != epoch || _disposed)
            throw Cancelled();
        _preparing = false;
        // The state has to be set before the invite goes out, because _send() takes the
        // conversation, peer and call id from it and sends nothing without one.
        _values.callState.set(CallState{CallPhase::outgoing, conversationId, peerUserId, peerName,
                                        video, callId, false, false, 0});
        _send(QStringLiteral("call.invite"), inviteExtra(video, offer.sdp));
        _startTimer(_options.noAnswerTimeout, CallPhase::outgoing);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // With the service gone no member may be touched, not even _preparing, so this test comes
    // before the reset below.
    if (!failure || !self)
        co_return;
    _preparing = false;
    if (_epoch != epoch || _disposed)
        co_return; // the call was ended while it was being set up
    _err(QStringLiteral("无法发起通话：") + *failure);
    co_await _cleanup(false);
}

QCoro::Task<void> CallService::accept()
{
    // Needs an incoming call with its stored offer. State and offer are copied because a clean-up
    // during the waits clears the originals.
    const auto current = _values.callState.value();
    if (!current || current->phase != CallPhase::incoming || !_pendingOffer || _preparing)
        co_return;
    const Json offer = *_pendingOffer;
    QPointer<CallService> self(this);
    const quint64 epoch = _epoch;
    _preparing = true;
    std::optional<QString> failure;
    try {
        co_await _setupMedia(current->video);
        co_await _newPeerConnection();
        const std::shared_ptr<platform::PeerConnection> pc = _pc;
        const platform::SessionDescription remote{stringOf(offer, "type"), sdpText(offer)};
        // The remote offer has to be applied before an answer can be created, and the answer is
        // sent only once it is the local description.
        co_await pc->setRemoteDescription(remote);
        if (!self || _epoch != epoch || _disposed)
            throw Cancelled();
        const platform::SessionDescription answer = co_await pc->createAnswer();
        if (!self || _epoch != epoch || _disposed)
            throw Cancelled();
        co_await pc->setLocalDescription(answer);
        if (!self || _epoch != epoch || _disposed)
            throw Cancelled();
        _preparing = false;
        _channel.sendCallSignal(QStringLiteral("call.answer"), answerPayload(*current, answer.sdp));
        _timer.reset();
        // The ring timer is gone by now, and the state is read afresh so that changes made during
        // the waits, such as muting, are kept. startedAt is the base for the call's duration.
        if (const auto now = _values.callState.value())
            _values.callState.set(now->copyWith({.phase = CallPhase::active, .startedAt = _now()}));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure || !self)
        co_return;
    _preparing = false;
    if (_epoch != epoch || _disposed)
        co_return;
    _err(QStringLiteral("接听失败：") + *failure);
    // Sent before the clean-up, which empties the state that _send() needs for addressing.
    _send(QStringLiteral("call.reject"), reasonOf("error"));
    co_await _cleanup(false);
}

QCoro::Task<void> CallService::reject()
{
    _send(QStringLiteral("call.reject"), reasonOf("declined"));
    co_await _cleanup(false);
}

QCoro::Task<void> CallService::hangup()
{
    // Order matters: the signal and the record both read the current state, and the record also
    // reads _caller; the clean-up resets both.
    _send(QStringLiteral("call.hangup"), reasonOf("hangup"));
    _recordIfNeeded(_values.callState.value());
    co_await _cleanup(false);
}

void CallService::toggleMute()
{
    // Without a local stream, as for an incoming call not yet accepted, nothing changes, so the
    // published flag does not drift from the actual track.
    const auto current = _values.callState.value();
    if (!current || !_local)
        return;
    const bool muted = !current->muted;
    _local->setAudioEnabled(!muted);
    _values.callState.set(current->copyWith({.muted = muted}));
}

void CallService::toggleCamera()
{
    const auto current = _values.callState.value();
    if (!current || !_local)
        return;
    const bool off = !current->cameraOff;
    _local->setVideoEnabled(!off);
    _values.callState.set(current->copyWith({.cameraOff = off}));
}

QCoro::Task<void> CallService::_setupMedia(bool video)
{
    QPointer<CallService> self(this);
    const quint64 epoch = _epoch;
    // The engine may deliver the stream after the call has ended. It is then stopped here, since
    // no member refers to it and _cleanup() could not find it.
    std::shared_ptr<platform::MediaStream> stream = co_await _engine.getUserMedia(video);
    if (!self || _epoch != epoch || _disposed) {
        co_await stream->stop();
        throw Cancelled();
    }
    _local = stream;
    _localStream.set(stream);
}

// Runs after _setupMedia(), because it attaches _local to the new connection, and before the offer
// or answer is created, so that the description covers the local tracks. A connection that arrives
// too late is closed here.
QCoro::Task<void> CallService::_newPeerConnection()
{
    QPointer<CallService> self(this);
    const quint64 epoch = _epoch;
    // A list given in the options wins even when it is empty; only an unset one falls back to the
    // configured servers.
    platform::RtcConfiguration config{_options.stunUrls.value_or(configuredStunUrls())};
    std::shared_ptr<platform::PeerConnection> pc =
        co_await _engine.createPeerConnection(std::move(config));
    if (!self || _epoch != epoch || _disposed) {
        co_await pc->close();
        throw Cancelled();
    }
    _pc = pc;
    _wirePc(pc.get());
    if (_local)
        pc->addStream(_local);
}

void CallService::_wirePc(platform::PeerConnection *pc)
{
    connect(pc, &platform::PeerConnection::localCandidate, this,
            [this](const platform::IceCandidate &c) {
                if (c.candidate.isEmpty() || !_values.callState.value())
                    return;
                // A missing mid or line index is sent as JSON null. _handle() accepts only a
                // string and a number for them, so null reads back as unset.
                Json candidate{
                    {"candidate", utf8(c.candidate)},
                    {"sdp_mid", c.sdpMid ? Json(utf8(*c.sdpMid)) : Json(nullptr)},
                    {"sdp_mline_index", c.sdpMLineIndex ? Json(*c.sdpMLineIndex) : Json(nullptr)}};
                _send(QStringLiteral("call.ice"), Json{{"candidate", std::move(candidate)}});
            });
    connect(pc, &platform::PeerConnection::remoteStream, this,
            [this](std::shared_ptr<platform::MediaStream> stream) {
                if (stream)
                    _remoteStream.set(std::move(stream));
            });
    connect(pc, &platform::PeerConnection::stateChanged, this,
            [this](platform::PeerConnectionState state) {
                _connectionState.set(state);
                // Failed and Disconnected both end the call; other states are only published. The
                // error text is shown for an active call only, and the record is written before
                // the clean-up resets _caller.
                if (state != platform::PeerConnectionState::Failed &&
                    state != platform::PeerConnectionState::Disconnected)
                    return;
                const auto current = _values.callState.value();
                if (current && current->phase == CallPhase::active)
                    _err(QStringLiteral("连接已中断"));
                _recordIfNeeded(current);
                detached(_cleanup(false), "call clean-up");
            });
}

void CallService::_onSignal(const Json &event)
{
    detached(_handle(event), "call signal");
}

// The event is taken by value because the sender's reference may be gone once the coroutine has
// suspended.
QCoro::Task<void> CallService::_handle(Json event)
{
    const QString type = stringOf(event, "type");
    const QString callId = stringOf(event, "call_id");
    const auto current = _values.callState.value();
    QPointer<CallService> self(this);

    if (type == QLatin1String("call.invite")) {
        // _preparing counts as busy too, since an outgoing call has no state until its offer is
        // ready. The refusal is built from the invite itself; _send() would address the peer of
        // the current call.
        if (current || _preparing) {
            _rejectRaw(event);
            co_return;
        }
        const QString from = stringOf(event, "from_user_id");
        const QString conversationId = stringOf(event, "conversation_id");
        const auto sdp = event.find("sdp");
        if (from.isEmpty() || conversationId.isEmpty() || sdp == event.end() || !sdp->is_object())
            co_return;
        _caller = false;
        // Kept until accept() uses it; no media or connection is opened while the call rings.
        _pendingOffer = *sdp;
        const auto member = _channel.memberOf(conversationId, from);
        const QString name =
            !member || member->wexaNo < 1 ? QStringLiteral("Wexa用户") : member->displayName();
        const bool video = stringOf(event, "call_type") == QLatin1String("video");
        _values.callState.set(CallState{CallPhase::incoming, conversationId, from, name, video,
                                        callId, false, false, 0});
        _options.alert();
        _startTimer(_options.ringTimeout, CallPhase::incoming);
    } else if (type == QLatin1String("call.answer")) {
        // An id missing on either side counts as a match; only two different non-empty ids make
        // the answer be ignored.
        if (!current || !_pc ||
            !(callId.isEmpty() || current->callId.isEmpty() || callId == current->callId))
            co_return;
        const auto sdp = event.find("sdp");
        if (sdp == event.end() || !sdp->is_object())
            co_return;
        const quint64 epoch = _epoch;
        const std::shared_ptr<platform::PeerConnection> pc = _pc;
        std::optional<QString> failure;
        try {
            const platform::SessionDescription remote{stringOf(*sdp, "type"), sdpText(*sdp)};
            co_await pc->setRemoteDescription(remote);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        // If the call ended during the wait, its clean-up has already run, so neither the error
        // nor the active state may be applied to whatever came after it.
        if (!self || _epoch != epoch)
            co_return;
        if (failure) {
            _err(QStringLiteral("接通失败：") + *failure);
            co_await _cleanup(true);
            co_return;
        }
        _timer.reset();
        if (const auto now = _values.callState.value())
            _values.callState.set(now->copyWith({.phase = CallPhase::active, .startedAt = _now()}));
    } else if (type == QLatin1String("call.ice")) {
        if (!current || !_pc)
            co_return;
        const auto candidate = event.find("candidate");
        if (candidate == event.end() || !candidate->is_object())
            co_return;
        const auto line = candidate->find("candidate");
        if (line == candidate->end() || !line->is_string())
            co_return;
        platform::IceCandidate ice{QString::fromStdString(line->get<std::string>()), std::nullopt,
                                   std::nullopt};
        if (const auto mid = candidate->find("sdp_mid");
            mid != candidate->end() && mid->is_string())
            ice.sdpMid = QString::fromStdString(mid->get<std::string>());
        if (const auto index = candidate->find("sdp_mline_index");
            index != candidate->end() && index->is_number()) {
            // A media line index outside what an int holds names no media line: the candidate
            // is dropped (casting it would be undefined).
            const double value = index->get<double>();
            // Written as a negated range test so that NaN, for which every comparison is false, is
            // dropped as well. For example 0 and 1 pass, while -1 and 3000000000 do not.
            if (!(value >= 0 && value <= std::numeric_limits<int>::max()))
                co_return;
            ice.sdpMLineIndex = static_cast<int>(value);
        }
        const std::shared_ptr<platform::PeerConnection> pc = _pc;
        try {
            co_await pc->addIceCandidate(std::move(ice));
        } catch (const std::exception &) {
            // a candidate that cannot be added is ignored
        }
    } else if (type == QLatin1String("call.reject")) {
        if (!current)
            co_return;
        _err(QStringLiteral("对方已拒绝通话"));
        co_await _cleanup(false);
    } else if (type == QLatin1String("call.hangup")) {
        if (!current)
            co_return;
        _recordIfNeeded(current);
        co_await _cleanup(false);
    } else if (type == QLatin1String("call.error")) {
        if (!current || current->phase != CallPhase::outgoing)
            co_return;
        const auto code = event.find("code");
        const bool offline =
            code != event.end() && code->is_number() && code->get<double>() == 20002;
        // Only the numeric code 20002 selects the offline text; a missing, non-numeric or
        // different code gives the general one.
        _err(offline ? QStringLiteral("对方不在线，无法接通") : QStringLiteral("无法建立通话"));
        co_await _cleanup(false);
    }
}

// Sends nothing when there is no call, so callers need no check of their own but must call it
// before the state is cleared. Keys in extra are written last and replace an addressing field of
// the same name.
void CallService::_send(const QString &type, const Json &extra)
{
    const auto current = _values.callState.value();
    if (!current)
        return;
    Json payload{{"conversation_id", utf8(current->conversationId)},
                 {"to_user_id", utf8(current->peerUserId)},
                 {"call_id", utf8(current->callId)}};
    for (const auto &[key, value] : extra.items())
        payload[key] = value;
    _channel.sendCallSignal(type, payload);
}

void CallService::_rejectRaw(const Json &invite)
{
    Json payload{{"conversation_id", utf8(stringOf(invite, "conversation_id"))},
                 {"to_user_id", utf8(stringOf(invite, "from_user_id"))}};
    const auto callId = invite.find("call_id");
    // Echoed back exactly as received, whatever its JSON type; an invite without an id gets null.
    payload["call_id"] = callId == invite.end() ? Json(nullptr) : *callId;
    payload["reason"] = "busy";
    _channel.sendCallSignal(QStringLiteral("call.reject"), payload);
}

// Only the calling side writes the record, so two peers running this code do not both post one.
// Whole seconds are compared: 2999 ms gives 2 and is skipped, 3000 ms gives 3 and is recorded.
void CallService::_recordIfNeeded(const std::optional<CallState> &state)
{
    if (!state || !_caller || state->phase != CallPhase::active)
        return;
    const qint64 seconds = (_now() - state->startedAt) / 1000;
    if (seconds < 3)
        return;
    _channel.sendSystemText(state->conversationId, callRecordText(state->video, seconds));
}

// Replacing _timer destroys an earlier one, so at most one time-out is held. The expected phase
// travels with the timer and is checked when it fires.
void CallService::_startTimer(std::chrono::milliseconds after, CallPhase expected)
{
    _timer = std::make_unique<QTimer>();
    _timer->setSingleShot(true);
    connect(_timer.get(), &QTimer::timeout, this, [this, expected] { _onTimer(expected); });
    _timer->start(after);
}

void CallService::_onTimer(CallPhase expected)
{
    // The timer may not be deleted from inside its own signal.
    if (_timer)
        _timer.release()->deleteLater();
    // A call that has moved on, for example from outgoing to active, is left alone.
    const auto current = _values.callState.value();
    if (!current || current->phase != expected)
        return;
    // An unanswered incoming call sends its own reject, so the clean-up must not notify again; for
    // an outgoing call the clean-up sends the hangup.
    if (expected == CallPhase::incoming) {
        _send(QStringLiteral("call.reject"), reasonOf("timeout"));
        detached(_cleanup(false), "call clean-up");
    } else {
        _err(QStringLiteral("对方无应答"));
        detached(_cleanup(true), "call clean-up");
    }
}

// Safe to suspend in although the service may be deleted meanwhile: members are used after a wait
// only when self is still set, and the values are reached through a reference taken beforehand.
// Those values must therefore outlive the service.
QCoro::Task<void> CallService::_cleanup(bool notifyPeer)
{
    QPointer<CallService> self(this);
    CallValues &values = _values;
    if (notifyPeer)
        _send(QStringLiteral("call.hangup"), reasonOf("timeout"));
    // Raised before the first wait, so every preparation in progress sees the change when it
    // resumes. The peer's signal has to go out earlier, while the state still holds the address.
    ++_epoch;
    if (_timer)
        _timer.release()->deleteLater();
    _pendingOffer.reset();
    // Both are moved out before any wait, so a second clean-up that overlaps this one finds them
    // empty and does not stop or close them again.
    std::shared_ptr<platform::MediaStream> local = std::move(_local);
    std::shared_ptr<platform::PeerConnection> pc = std::move(_pc);
    if (local) {
        try {
            co_await local->stop();
        } catch (const std::exception &e) {
            qCInfo(lcCallService) << "media stop failed:" << e.what();
        }
    }
    if (self) {
        _localStream.set(nullptr);
        _remoteStream.set(nullptr);
        _connectionState.set(platform::PeerConnectionState::New);
    }
    if (pc) {
        // Disconnected before closing, so that state changes raised by close() do not reach the
        // handler in _wirePc() and start another clean-up.
        if (self)
            disconnect(pc.get(), nullptr, this, nullptr);
        try {
            co_await pc->close();
        } catch (const std::exception &e) {
            qCInfo(lcCallService) << "peer connection close failed:" << e.what();
        }
    }
    // Cleared last: until media and connection are closed the old state still makes startCall()
    // refuse and incoming invites get a busy reply. Failures while stopping or closing are logged
    // above and do not prevent this step.
    values.callState.set(std::nullopt);
    if (self)
        _caller = false;
}

} // namespace wexa
