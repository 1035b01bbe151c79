// Voice and video calls between two signed-in clients through a real wexa-server, with real
// webrtcbin peers on loopback and test sources: media reaches the other side, mute and camera-off
// show there, either side ends the call and the caller leaves the record.
#include "test_chat_fixture.h"

#include "call/call_channel.h"
#include "call/call_service.h"

using namespace wexa;
using namespace wexa::testing;

namespace
{

constexpr int kWait = 30000;

// One side of a call: its channel, media stack and service with values of its own.
struct Side {
    ChatCallChannel channel;
    std::unique_ptr<platform::WebRtcEngine> engine = platform::createWebRtcEngine();
    CallValues values;
    qint64 offsetMs = 0;
    std::unique_ptr<CallService> service;

    explicit Side(ChatService &chat) : channel(chat)
    {
        CallService::Options options;
        options.values = &values;
        options.alert = [] {};
        options.stunUrls = QStringList();
        // A clock that moves only when the test says, so the record's duration is exact.
        options.nowMs = [this] { return qint64(1'700'000'000'000) + offsetMs; };
        service = std::make_unique<CallService>(channel, *engine, options);
    }

    std::optional<CallPhase> phase() const
    {
        const auto s = values.callState.value();
        return s ? std::optional(s->phase) : std::nullopt;
    }

    platform::MediaStream *remote() const { return service->remoteStream().value().get(); }

    bool hearsSound() const
    {
        return remote() && remote()->audioStats().buffers > 10 && remote()->audioStats().peak > 0.2;
    }
    bool hearsSilence() const { return remote() && remote()->audioStats().peak < 0.01; }
    bool seesPicture(int frames) const { return remote() && remote()->frameCount() > frames; }

    // The newest remote frame is dark all over.
    bool seesBlack() const
    {
        if (!remote() || remote()->lastFrame().isNull())
            return false;
        const QImage frame = remote()->lastFrame();
        for (int y = 0; y < frame.height(); y += 8) {
            for (int x = 0; x < frame.width(); x += 8) {
                if (qGray(frame.pixel(x, y)) > 40)
                    return false;
            }
        }
        return true;
    }

    bool ended() const
    {
        return !values.callState.value() && !service->localStream().value() &&
               !service->remoteStream().value();
    }
};

class CallMedia : public ChatServiceTest
{
};

TEST_F(CallMedia, VideoAndVoiceCallsConnectCarryMediaAndLeaveTheirRecord)
{
    auto [alice, bob, a, b, conv, ready] = openDirectChat();
    ASSERT_TRUE(ready);
    Side caller(**a);
    Side callee(**b);

    // A video call: Alice calls, Bob's side rings with the call's kind, Bob answers.
    runTask(caller.service->startCall(conv, bob.auth.user.id, QStringLiteral("Bob"), true), kWait);
    ASSERT_EQ(caller.values.error.value(), std::nullopt);
    ASSERT_EQ(caller.phase(), CallPhase::outgoing);
    ASSERT_TRUE(waitUntil([&] { return callee.phase() == CallPhase::incoming; }, kWait));
    EXPECT_TRUE(callee.values.callState.value()->video);
    EXPECT_EQ(callee.values.callState.value()->peerUserId, alice.auth.user.id);
    runTask(callee.service->accept(), kWait);
    ASSERT_EQ(callee.values.error.value(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return caller.phase() == CallPhase::active; }, kWait));
    ASSERT_TRUE(waitUntil(
        [&] {
            return caller.service->connectionState().value() ==
                       platform::PeerConnectionState::Connected &&
                   callee.service->connectionState().value() ==
                       platform::PeerConnectionState::Connected;
        },
        kWait));
    ASSERT_TRUE(waitUntil(
        [&] {
            return caller.hearsSound() && callee.hearsSound() && caller.seesPicture(5) &&
                   callee.seesPicture(5);
        },
        kWait));
    EXPECT_GT(callee.service->localStream().value()->frameCount(), 0); // the local preview

    // Alice mutes: Bob hears silence. Bob turns his camera off: Alice sees black.
    caller.service->toggleMute();
    callee.service->toggleCamera();
    EXPECT_TRUE(waitUntil([&] { return callee.hearsSilence(); }, kWait));
    EXPECT_TRUE(waitUntil([&] { return caller.seesBlack(); }, kWait));
    caller.service->toggleMute();
    EXPECT_TRUE(waitUntil([&] { return callee.hearsSound(); }, kWait));

    // 65 s later on the callers' clocks Bob hangs up; Alice's side ends too and records the call.
    caller.offsetMs = callee.offsetMs = 65000;
    runTask(callee.service->hangup(), kWait);
    EXPECT_TRUE(callee.ended());
    EXPECT_TRUE(waitUntil([&] { return caller.ended(); }, kWait));
    EXPECT_TRUE(hasText(*a, conv, QStringLiteral("视频通话 01:05"), kWait));
    EXPECT_TRUE(hasText(*b, conv, QStringLiteral("视频通话 01:05"), kWait));

    // A voice call that the caller ends after 3 s.
    caller.offsetMs = callee.offsetMs = 0;
    runTask(caller.service->startCall(conv, bob.auth.user.id, QStringLiteral("Bob"), false), kWait);
    ASSERT_TRUE(waitUntil([&] { return callee.phase() == CallPhase::incoming; }, kWait));
    EXPECT_FALSE(callee.values.callState.value()->video);
    runTask(callee.service->accept(), kWait);
    ASSERT_TRUE(waitUntil([&] { return caller.phase() == CallPhase::active; }, kWait));
    ASSERT_TRUE(waitUntil([&] { return caller.hearsSound() && callee.hearsSound(); }, kWait));
    EXPECT_FALSE(callee.remote()->hasVideo());
    caller.offsetMs = 3000;
    runTask(caller.service->hangup(), kWait);
    EXPECT_TRUE(caller.ended());
    EXPECT_TRUE(waitUntil([&] { return callee.ended(); }, kWait));
    EXPECT_TRUE(hasText(*b, conv, QStringLiteral("语音通话 00:03"), kWait));
    EXPECT_EQ(countText(*a, conv, QStringLiteral("语音通话 00:03")), 1);
}

TEST_F(CallMedia, CallingAPeerWithNoConnectedDeviceEndsWithTheOfflineText)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    auto a = openClient(alice, alice.auth);
    ASSERT_TRUE(a->waitReady());
    const QString conv = directOf(*a, bob);
    Side caller(**a);
    runTask(caller.service->startCall(conv, bob.auth.user.id, QStringLiteral("Bob"), false), kWait);
    ASSERT_TRUE(waitUntil([&] { return caller.ended(); }, kWait));
    EXPECT_EQ(caller.values.error.value(), QStringLiteral("对方不在线，无法接通"));
}

TEST_F(CallMedia, AMissingCameraEndsWithItsText)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    auto a = openClient(alice, alice.auth);
    ASSERT_TRUE(a->waitReady());
    const QString conv = directOf(*a, bob);
    const QByteArray saved = qgetenv("WEXA_VIDEO_SOURCE");
    qputenv("WEXA_VIDEO_SOURCE", "nosuchcamerasrc");
    Side caller(**a);
    runTask(caller.service->startCall(conv, bob.auth.user.id, QStringLiteral("Bob"), true), kWait);
    qputenv("WEXA_VIDEO_SOURCE", saved);
    EXPECT_TRUE(caller.ended());
    EXPECT_EQ(caller.values.error.value(), QStringLiteral("无法发起通话：未检测到摄像头"));
}

} // namespace
