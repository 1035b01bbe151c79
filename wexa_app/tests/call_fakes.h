/*
 * Lets tests drive calls without a network or devices. The channel keeps what was sent and lets a
 * test inject events; the engine hands out streams and peer connections and keeps a shared pointer
 * to each, so a test can inspect them or emit their signals later. The coroutines never suspend,
 * so their effects are in place when the call returns. Failures are switched on through public
 * fields before the call they should hit.
 */
#pragma once

// Stand-ins for the call service's channel and media stack: they record what the service does
// and complete every wait at once.

#include "call/call_channel.h"
#include "webrtc.h"

#include <QList>

#include <memory>

namespace wexa::testing
{

struct SentFrame {
    QString type;
    Json payload;
};

class FakeCallChannel : public CallChannel
{
public:
    // In call order, so a test can check the sequence of signals as well as their content.
    QList<SentFrame> sent;
    // Pairs of conversation id and text.
    QList<std::pair<QString, QString>> records;
    // The answer to every memberOf call, whatever ids are asked for; empty means no such member.
    std::optional<MemberDto> member;

    void sendCallSignal(const QString &type, const Json &payload) override
    {
        sent.append({type, payload});
    }
    std::optional<MemberDto> memberOf(const QString &, const QString &) const override
    {
        return member;
    }
    void sendSystemText(const QString &conversationId, const QString &text) override
    {
        records.append({conversationId, text});
    }
    // Directly connected handlers have run by the time this returns.
    void deliver(const Json &event) { Q_EMIT callEvent(event); }
};

class FakeStream : public platform::MediaStream
{
public:
    // Set by the engine from the getUserMedia argument; audio is reported as present in either
    // case.
    bool video = false;
    bool audioOn = true;
    bool videoOn = true;
    // Shows that stop() was called; the enabled flags stay as they were.
    bool stopped = false;

    bool hasAudio() const override { return true; }
    bool hasVideo() const override { return video; }
    void setAudioEnabled(bool on) override { audioOn = on; }
    void setVideoEnabled(bool on) override { videoOn = on; }
    bool audioEnabled() const override { return audioOn; }
    bool videoEnabled() const override { return videoOn; }
    QCoro::Task<void> stop() override
    {
        stopped = true;
        co_return;
    }
};

class FakePeerConnection : public platform::PeerConnection
{
public:
    // Holds the last stream added; an earlier one is replaced.
    std::shared_ptr<platform::MediaStream> local;
    std::optional<platform::SessionDescription> remote;
    QList<platform::IceCandidate> candidates;
    bool failRemote = false;
    bool closed = false;

    void addStream(std::shared_ptr<platform::MediaStream> stream) override { local = stream; }
    QCoro::Task<platform::SessionDescription> createOffer() override
    {
        co_return platform::SessionDescription{QStringLiteral("offer"),
                                               QStringLiteral("v=0 offer")};
    }
    QCoro::Task<platform::SessionDescription> createAnswer() override
    {
        co_return platform::SessionDescription{QStringLiteral("answer"),
                                               QStringLiteral("v=0 answer")};
    }
    // The description is dropped, so a test cannot read it back from here.
    QCoro::Task<void> setLocalDescription(platform::SessionDescription) override { co_return; }
    QCoro::Task<void> setRemoteDescription(platform::SessionDescription description) override
    {
        // Thrown before the description is stored, so remote stays empty after a failure. The
        // exception reaches the caller when it awaits the task.
        if (failRemote)
            throw platform::MediaError("boom");
        remote = description;
        co_return;
    }
    QCoro::Task<void> addIceCandidate(platform::IceCandidate candidate) override
    {
        // Accepted even when no remote description is set yet; the list shows the order in which
        // they came.
        candidates.append(candidate);
        co_return;
    }
    QCoro::Task<void> close() override
    {
        closed = true;
        co_return;
    }
    // These two play the media stack's part, raising its signals at a moment the test picks.
    void emitState(platform::PeerConnectionState state) { Q_EMIT stateChanged(state); }
    void emitCandidate(const platform::IceCandidate &c) { Q_EMIT localCandidate(c); }
};

class FakeEngine : public platform::WebRtcEngine
{
public:
    QList<std::shared_ptr<FakeStream>> streams;
    QList<std::shared_ptr<FakePeerConnection>> pcs;
    // The text of a media failure to throw, when set.
    QString mediaFailure;
    bool failRemote = false;

    QCoro::Task<std::shared_ptr<platform::MediaStream>> getUserMedia(bool video) override
    {
        // Thrown before a stream is made, so streams does not grow on a failure.
        if (!mediaFailure.isEmpty())
            throw platform::MediaError(mediaFailure.toStdString());
        auto stream = std::make_shared<FakeStream>();
        stream->video = video;
        streams.append(stream);
        co_return stream;
    }
    QCoro::Task<std::shared_ptr<platform::PeerConnection>>
    createPeerConnection(platform::RtcConfiguration) override
    {
        auto pc = std::make_shared<FakePeerConnection>();
        // Copied at creation: changing the engine's flag later does not affect connections already
        // handed out.
        pc->failRemote = failRemote;
        pcs.append(pc);
        co_return pc;
    }

    // The pointer stays valid as long as pcs holds the connection; null before the first one is
    // created.
    FakePeerConnection *lastPc() const { return pcs.isEmpty() ? nullptr : pcs.last().get(); }
};

} // namespace wexa::testing
