// The call service's signal rules as tables over (phase × incoming frame), with a fake channel
// and media stack and an injected clock.
#include "call/call_service.h"
#include "call_fakes.h"
#include "run_task.h"

#include <QCoro/QCoroSignal>
#include <gtest/gtest.h>

using namespace wexa;
using namespace wexa::testing;

namespace
{

// The state a test begins from. The active phase is split by role because caller and callee end a
// call differently: RecordsOnlyConnectedCallsOfTheCaller expects a duration record from the caller
// and none from the callee.
enum class Start { none, outgoing, incoming, activeCaller, activeCallee };

const char *kConv = "conv1";
const char *kPeer = "peer1";
const char *kCall = "c100";

// Builds an invitation with each field filled in, so a test can spoil one field and know that it
// alone caused the result. Passing other ids makes an invitation to a second call. The call type
// is fixed to video, which is why a ringing state built from it has its video flag set.
Json invite(const char *callId = kCall, const char *from = kPeer, const char *conv = kConv)
{
    return Json{{"type", "call.invite"},
                {"conversation_id", conv},
                {"to_user_id", "me"},
                {"call_id", callId},
                {"call_type", "video"},
                {"from_user_id", from},
                {"sdp", Json{{"type", "offer"}, {"sdp", "v=0 remote offer"}}}};
}

// Builds the other signal frames. The call id is left out unless one is passed, so a test can tell
// a missing id from one that belongs to another call.
Json frame(const char *type, Json extra = Json::object(), std::optional<std::string> callId = {})
{
    Json event{{"type", type}, {"conversation_id", kConv}, {"from_user_id", kPeer}};
    if (callId)
        event["call_id"] = *callId;
    // Extra fields are merged last, so an extra with the name of a base field, such as
    // conversation_id, replaces it.
    for (const auto &[key, value] : extra.items())
        event[key] = value;
    return event;
}

// A service wired to its fakes. The service is declared last and so destroyed first, while the
// channel, the engine, the clock and the alert counter it was given are still alive.
struct Fixture {
    FakeCallChannel channel;
    FakeEngine engine;
    // Clock in milliseconds that moves only when a test adds to it, which makes call durations
    // exact. The ring and no-answer timers do not follow it: the 20 ms cases end their calls while
    // this value stands still.
    qint64 now = 1'000'000;
    int alerts = 0;
    std::unique_ptr<CallService> service;

    explicit Fixture(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        // The call state and the error are static, so they outlive each service. A call left over
        // from an earlier case would make the next invitation come back as busy instead of
        // ringing.
        CallService::callState().set(std::nullopt);
        CallService::error().set(std::nullopt);
        CallService::Options options;
        // Both callbacks capture this, so the fixture has to stay at the same address for as long
        // as its service lives.
        options.nowMs = [this] { return now; };
        options.alert = [this] { ++alerts; };
        // One value shortens both the callee's ring timer and the caller's no-answer timer, so a
        // test needs a single argument whichever side it plays.
        options.ringTimeout = timeout;
        options.noAnswerTimeout = timeout;
        options.stunUrls = QStringList();
        service = std::make_unique<CallService>(channel, engine, options);
    }

    // An empty result means that there is no call at all; the phases themselves describe only a
    // call that exists.
    std::optional<CallPhase> phase() const
    {
        const auto state = CallService::callState().value();
        return state ? std::optional(state->phase) : std::nullopt;
    }

    QString callId() const
    {
        const auto state = CallService::callState().value();
        return state ? state->callId : QString();
    }

    // Reaches each state through the service's own calls and incoming frames instead of writing
    // the state directly, so streams, connections and timers exist just as they would after real
    // use.
    void startIn(Start start)
    {
        switch (start) {
        case Start::none:
            break;
        case Start::outgoing:
            runTask(service->startCall(kConv, kPeer, QStringLiteral("Peer"), false));
            break;
        case Start::incoming:
            channel.deliver(invite());
            break;
        case Start::activeCaller:
            runTask(service->startCall(kConv, kPeer, QStringLiteral("Peer"), false));
            // The caller's id is made inside startCall, so it has to be read back from the state
            // before an answer that carries it can be built.
            channel.deliver(frame("call.answer", {{"sdp", {{"type", "answer"}, {"sdp", "v=0"}}}},
                                  callId().toStdString()));
            break;
        case Start::activeCallee:
            channel.deliver(invite());
            runTask(service->accept());
            break;
        }
        // Frames sent while setting up, such as the caller's own invitation or the callee's
        // answer, are thrown away. What a test finds in the list later was caused by the event
        // under test.
        channel.sent.clear();
    }

    // Shortens each sent frame to its type plus its reason if it has one. A frame of type
    // call.reject with the reason busy becomes "call.reject busy", and a frame without a reason is
    // just its type.
    QStringList sentSummary() const
    {
        QStringList out;
        for (const SentFrame &f : channel.sent) {
            QString line = f.type;
            if (f.payload.contains("reason"))
                line += QLatin1Char(' ') + QString::fromStdString(f.payload["reason"]);
            out << line;
        }
        return out;
    }
};

// One row of the table: a starting state, one incoming frame and what must hold afterwards. An
// empty phase means that no call is left, an empty list that nothing was sent, and an empty error
// that the user is told nothing.
struct RuleCase {
    const char *name;
    Start start;
    Json event;
    std::optional<CallPhase> phase;
    QStringList sent;
    std::optional<QString> error;
};

const auto answerSdp = Json{{"sdp", {{"type", "answer"}, {"sdp", "v=0"}}}};

} // namespace

// Rows that expect the phase they started in check that a frame is ignored, or answered on the
// side, without disturbing the call. The answer rows show the id rule: a different id is ignored,
// while a missing id is accepted.
TEST(CallRules, PhaseTimesIncomingFrame)
{
    using P = CallPhase;
    const QStringList none;
    const QString rejected = QStringLiteral("对方已拒绝通话");
    // The outgoing call's id is made at run time; "current" below stands for it.
    const std::vector<RuleCase> cases = {
        {"ring on a valid invitation", Start::none, invite(), P::incoming, none, std::nullopt},
        {"invitation without inviter", Start::none,
         [] {
             // Without an inviter there is nobody to address a reply to. The row expects silence:
             // no ringing, no reject frame and no error.
             Json e = invite();
             e.erase("from_user_id");
             return e;
         }(),
         std::nullopt, none, std::nullopt},
        {"invitation without conversation", Start::none,
         [] {
             // A reply also needs the conversation it belongs to, so this invitation is dropped as
             // quietly as the one without an inviter.
             Json e = invite();
             e.erase("conversation_id");
             return e;
         }(),
         std::nullopt, none, std::nullopt},
        {"invitation whose sdp is text", Start::none,
         [] {
             // The field is present but is a string where an object belongs. Reading it as an
             // object without checking its type first would throw, so this row guards the check
             // and not just the presence of the key.
             Json e = invite();
             e["sdp"] = "v=0";
             return e;
         }(),
         std::nullopt, none, std::nullopt},
        {"busy while calling (glare)",
         Start::outgoing,
         invite("c9", "other", "conv2"),
         P::outgoing,
         {"call.reject busy"},
         std::nullopt},
        {"busy while ringing",
         Start::incoming,
         invite("c9", "other", "conv2"),
         P::incoming,
         {"call.reject busy"},
         std::nullopt},
        {"busy while talking",
         Start::activeCaller,
         invite("c9", "other", "conv2"),
         P::active,
         {"call.reject busy"},
         std::nullopt},
        {"answer of another call", Start::outgoing, frame("call.answer", answerSdp, "c-other"),
         P::outgoing, none, std::nullopt},
        {"answer without call id", Start::outgoing, frame("call.answer", answerSdp), P::active,
         none, std::nullopt},
        {"answer whose sdp is text", Start::outgoing, frame("call.answer", {{"sdp", "v=0"}}),
         P::outgoing, none, std::nullopt},
        {"answer with no call", Start::none, frame("call.answer", answerSdp), std::nullopt, none,
         std::nullopt},
        {"answer while ringing has no connection", Start::incoming,
         frame("call.answer", answerSdp, kCall), P::incoming, none, std::nullopt},
        {"reject while calling", Start::outgoing, frame("call.reject", {{"reason", "busy"}}),
         std::nullopt, none, rejected},
        {"reject while talking, any call id", Start::activeCaller,
         frame("call.reject", {{"reason", "declined"}}, "c-other"), std::nullopt, none, rejected},
        {"reject with no call", Start::none, frame("call.reject"), std::nullopt, none,
         std::nullopt},
        {"caller cancels before the answer", Start::incoming,
         frame("call.hangup", {{"reason", "hangup"}}, kCall), std::nullopt, none, std::nullopt},
        {"peer hangs up while calling", Start::outgoing, frame("call.hangup"), std::nullopt, none,
         std::nullopt},
        {"peer hangs up while talking", Start::activeCallee, frame("call.hangup"), std::nullopt,
         none, std::nullopt},
        {"peer offline", Start::outgoing, frame("call.error", {{"code", 20002}}), std::nullopt,
         none, QStringLiteral("对方不在线，无法接通")},
        {"other server error", Start::outgoing, frame("call.error", {{"code", 40001}}),
         std::nullopt, none, QStringLiteral("无法建立通话")},
        {"server error without code", Start::outgoing, frame("call.error"), std::nullopt, none,
         QStringLiteral("无法建立通话")},
        {"server error while ringing", Start::incoming, frame("call.error", {{"code", 20002}}),
         P::incoming, none, std::nullopt},
        {"server error while talking", Start::activeCaller, frame("call.error", {{"code", 20002}}),
         P::active, none, std::nullopt},
        {"unknown frame type", Start::activeCaller, frame("call.bogus"), P::active, none,
         std::nullopt},
    };
    // Each row gets a new fixture, so no call, stream or error carries over from the row before.
    // The trace adds the row's name to a failure, which would otherwise show only the shared line.
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.startIn(c.start);
        f.channel.deliver(c.event);
        EXPECT_EQ(f.phase(), c.phase);
        EXPECT_EQ(f.sentSummary(), c.sent);
        EXPECT_EQ(CallService::error().value(), c.error);
        // Once the call is gone, each stream and connection the engine handed out must be
        // released, not just the latest. Rows that never created media pass these loops with
        // nothing to check.
        if (!c.phase) {
            for (const auto &stream : f.engine.streams)
                EXPECT_TRUE(stream->stopped);
            for (const auto &pc : f.engine.pcs)
                EXPECT_TRUE(pc->closed);
            EXPECT_EQ(f.service->localStream().value(), nullptr);
        }
    }
}

// The second invitation differs from the ringing call in conversation, user and call id, so a
// reply filled from the current call's state would fail on all three.
TEST(CallRules, BusyReplyIsAddressedToTheSecondInviter)
{
    Fixture f;
    f.startIn(Start::incoming);
    f.channel.deliver(invite("c9", "other", "conv2"));
    // The index below needs an element, so a wrong count has to stop the test here.
    ASSERT_EQ(f.channel.sent.size(), 1);
    const Json &p = f.channel.sent[0].payload;
    EXPECT_EQ(p["conversation_id"], "conv2");
    EXPECT_EQ(p["to_user_id"], "other");
    EXPECT_EQ(p["call_id"], "c9");
    // Turning the second inviter away must leave the first call as it was, still ringing with its
    // own id and peer.
    EXPECT_EQ(CallService::callState().value()->callId, QStringLiteral("c100"));
    EXPECT_EQ(CallService::callState().value()->peerUserId, QStringLiteral("peer1"));
}

// The name comes from the member record only if that record has a number. The second row has the
// nickname Ann but the number 0, so it gets the same fallback name as no record at all.
TEST(CallRules, IncomingInvitationRingsWithThePeersName)
{
    const struct {
        const char *name;
        std::optional<MemberDto> member;
        QString expected;
    } cases[] = {
        {"no member record", std::nullopt, QStringLiteral("Wexa用户")},
        {"member without number", MemberDto{"peer1", 0, "a", 0, "Ann"}, QStringLiteral("Wexa用户")},
        {"member", MemberDto{"peer1", 1001, "a", 0, "Ann"}, QStringLiteral("Ann")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Set before the invitation is delivered, because the name is checked straight afterwards
        // with no later chance to update it.
        f.channel.member = c.member;
        f.channel.deliver(invite());
        const auto state = CallService::callState().value();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->peerName, c.expected);
        EXPECT_TRUE(state->video);
        EXPECT_EQ(state->callId, QStringLiteral("c100"));
        // One invitation alerts the user exactly once.
        EXPECT_EQ(f.alerts, 1);
        // A candidate before the callee has a connection is dropped.
        f.channel.deliver(frame("call.ice", {{"candidate", {{"candidate", "candidate:1"}}}}));
        // Ringing creates no connection; that waits for accept. The candidate above therefore has
        // nothing to be added to, and it must not cause a connection to be made early.
        EXPECT_TRUE(f.engine.pcs.isEmpty());
    }
}

// Follows the callee from ringing to talking, then sends candidates in both directions over the
// one connection that accept created.
TEST(CallRules, AcceptAnswersWithTheOfferAndCandidatesFlowBothWays)
{
    Fixture f;
    f.startIn(Start::incoming);
    runTask(f.service->accept());
    ASSERT_EQ(f.phase(), CallPhase::active);
    // Equality is exact because the injected clock has not moved since the fixture was made.
    EXPECT_EQ(CallService::callState().value()->startedAt, f.now);
    FakePeerConnection *pc = f.engine.lastPc();
    ASSERT_TRUE(pc);
    // The offer arrived with the invitation and has to be kept while the call rings, since it is
    // applied only on accept.
    EXPECT_EQ(pc->remote->sdp, QStringLiteral("v=0 remote offer"));
    EXPECT_EQ(pc->local, f.engine.streams.last());
    ASSERT_EQ(f.channel.sent.size(), 1);
    const SentFrame &answer = f.channel.sent[0];
    EXPECT_EQ(answer.type, QStringLiteral("call.answer"));
    // The whole payload is compared as text, so a field added to the answer fails the test just as
    // a missing one does.
    EXPECT_EQ(answer.payload.dump(), Json({{"conversation_id", kConv},
                                           {"to_user_id", kPeer},
                                           {"call_id", kCall},
                                           {"sdp", {{"type", "answer"}, {"sdp", "v=0 answer"}}}})
                                         .dump());

    // Remote candidates are added whatever their call id; local ones go out as call.ice.
    f.channel.deliver(frame(
        "call.ice",
        {{"candidate", {{"candidate", "candidate:9"}, {"sdp_mid", "0"}, {"sdp_mline_index", 1}}}},
        "c-other"));
    ASSERT_EQ(pc->candidates.size(), 1);
    EXPECT_EQ(pc->candidates[0].sdpMid, QStringLiteral("0"));
    EXPECT_EQ(pc->candidates[0].sdpMLineIndex, 1);
    // Here the candidate is a bare string and not an object. It is skipped, and the count stays at
    // the one added before.
    f.channel.deliver(frame("call.ice", {{"candidate", "candidate:9"}}));
    EXPECT_EQ(pc->candidates.size(), 1);
    pc->emitCandidate({QStringLiteral("candidate:2"), std::nullopt, 0});
    // An empty candidate is not passed on to the peer. Of the two emitted here only the first goes
    // out, which with the earlier answer makes two frames.
    pc->emitCandidate({QString(), std::nullopt, 0});
    ASSERT_EQ(f.channel.sent.size(), 2);
    // A candidate without an sdp_mid is sent with the key set to null; the key is not left out.
    EXPECT_EQ(f.channel.sent[1].payload["candidate"].dump(),
              R"({"candidate":"candidate:2","sdp_mid":null,"sdp_mline_index":0})");
}

// The index arrives as a JSON number of any size or sign, and converting a double outside the int
// range is undefined in C++. The range therefore has to be checked before the conversion:
// 2147483647 passes, while 2147483648, one more, is dropped.
TEST(CallRules, ACandidateWhoseMediaLineIndexNoIntHoldsIsDropped)
{
    const struct {
        const char *name;
        Json index;
        // Two levels of optional: the outer one says whether a candidate is added, the inner one
        // whether it has an index. The null row has a filled outer and an empty inner value, so
        // its candidate is added without an index.
        std::optional<std::optional<int>> added; // none: dropped
    } cases[] = {
        {"negative", -1, std::nullopt},
        {"past the int range", 2147483648.0, std::nullopt},
        {"huge", 1e300, std::nullopt},
        {"largest int", 2147483647, std::optional<int>(2147483647)},
        {"a whole number as a double", 2.0, std::optional<int>(2)},
        {"null", nullptr, std::optional<int>()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.startIn(Start::incoming);
        runTask(f.service->accept());
        FakePeerConnection *pc = f.engine.lastPc();
        ASSERT_TRUE(pc);
        f.channel.deliver(
            frame("call.ice",
                  {{"candidate", {{"candidate", "candidate:7"}, {"sdp_mline_index", c.index}}}}));
        ASSERT_EQ(pc->candidates.size(), c.added ? 1 : 0);
        if (c.added) {
            EXPECT_EQ(pc->candidates[0].sdpMLineIndex, *c.added);
        }
        // A bad index costs only that candidate; the call itself goes on.
        EXPECT_EQ(f.phase(), CallPhase::active);
    }
}

// Each block makes one step fail and checks both sides of the result: the text shown to the local
// user and the frame, if there is one, that tells the peer.
TEST(CallRules, FailuresReportTheirText)
{
    {
        SCOPED_TRACE("no camera when calling");
        Fixture f;
        f.engine.mediaFailure = QStringLiteral("未检测到摄像头");
        runTask(f.service->startCall(kConv, kPeer, "Peer", true));
        EXPECT_EQ(f.phase(), std::nullopt);
        EXPECT_EQ(CallService::error().value(), QStringLiteral("无法发起通话：未检测到摄像头"));
        // The camera is asked for before the invitation goes out, so a call that fails here never
        // reached the peer and needs no hangup frame.
        EXPECT_TRUE(f.channel.sent.isEmpty());
    }
    {
        SCOPED_TRACE("no microphone when answering");
        Fixture f;
        f.startIn(Start::incoming);
        f.engine.mediaFailure = QStringLiteral("未检测到麦克风");
        runTask(f.service->accept());
        EXPECT_EQ(f.phase(), std::nullopt);
        EXPECT_EQ(CallService::error().value(), QStringLiteral("接听失败：未检测到麦克风"));
        // When answering fails, the inviter is already waiting, so a reject with its own reason
        // has to end the call on that side too.
        EXPECT_EQ(f.sentSummary(), QStringList{"call.reject error"});
    }
    {
        SCOPED_TRACE("answer cannot be applied");
        Fixture f;
        // Set before the call starts, yet it does no harm until the answer arrives, because a
        // caller has no remote description to apply before then.
        f.engine.failRemote = true;
        f.startIn(Start::outgoing);
        f.channel.deliver(frame("call.answer", answerSdp));
        EXPECT_EQ(f.phase(), std::nullopt);
        EXPECT_EQ(CallService::error().value(), QStringLiteral("接通失败：boom"));
        // The frame carries the reason timeout, the same one that the no-answer timer sends; only
        // the local error text tells the two apart.
        EXPECT_EQ(f.sentSummary(), QStringList{"call.hangup timeout"});
        EXPECT_TRUE(f.engine.streams.last()->stopped);
    }
    {
        SCOPED_TRACE("a second call while one exists");
        Fixture f;
        f.startIn(Start::incoming);
        // The new call is refused with an error alone. The one already ringing keeps its phase.
        runTask(f.service->startCall(kConv, kPeer, "Peer", false));
        EXPECT_EQ(CallService::error().value(), QStringLiteral("当前已有通话进行中"));
        EXPECT_EQ(f.phase(), CallPhase::incoming);
    }
    {
        SCOPED_TRACE("no peer");
        Fixture f;
        runTask(f.service->startCall(kConv, QString(), "Peer", false));
        EXPECT_EQ(CallService::error().value(), QStringLiteral("无法确定对方账号"));
        // The missing peer is noticed before any media is requested, so the camera and microphone
        // are never opened for a call that cannot be made.
        EXPECT_TRUE(f.engine.streams.isEmpty());
    }
    {
        SCOPED_TRACE("connection lost while talking");
        Fixture f;
        f.startIn(Start::activeCaller);
        // The clock moves while the call is active: 5000 ms become the 00:05 in the record below.
        f.now += 5000;
        f.engine.lastPc()->emitState(platform::PeerConnectionState::Disconnected);
        EXPECT_TRUE(waitUntil([&] { return !f.phase(); }));
        EXPECT_EQ(CallService::error().value(), QStringLiteral("连接已中断"));
        // A call that ends by a lost connection is still recorded by the caller, like one that
        // ends by a hangup.
        ASSERT_EQ(f.channel.records.size(), 1);
        EXPECT_EQ(f.channel.records[0].second, QStringLiteral("语音通话 00:05"));
    }
}

TEST(CallRules, TimersEndUnansweredCalls)
{
    {
        SCOPED_TRACE("ring time-out");
        Fixture f(std::chrono::milliseconds(20));
        f.startIn(Start::incoming);
        ASSERT_TRUE(waitUntil([&] { return !f.phase(); }, 10000));
        EXPECT_EQ(f.sentSummary(), QStringList{"call.reject timeout"});
        // The callee's time-out leaves no error, whereas the caller below is told that nobody
        // answered.
        EXPECT_EQ(CallService::error().value(), std::nullopt);
    }
    {
        SCOPED_TRACE("no answer");
        Fixture f(std::chrono::milliseconds(20));
        f.startIn(Start::outgoing);
        ASSERT_TRUE(waitUntil([&] { return !f.phase(); }, 10000));
        EXPECT_EQ(f.sentSummary(), QStringList{"call.hangup timeout"});
        EXPECT_EQ(CallService::error().value(), QStringLiteral("对方无应答"));
        EXPECT_TRUE(f.engine.lastPc()->closed);
    }
    {
        SCOPED_TRACE("an applied answer stops the no-answer timer");
        Fixture f(std::chrono::milliseconds(20));
        f.startIn(Start::activeCaller);
        QTimer later;
        bool passed = false;
        // The wait of 200 ms is ten times the 20 ms time-out, so a no-answer timer left running
        // would have ended the call well before the check.
        later.singleShot(200, [&] { passed = true; });
        ASSERT_TRUE(waitUntil([&] { return passed; }));
        EXPECT_EQ(f.phase(), CallPhase::active);
        EXPECT_TRUE(f.channel.sent.isEmpty());
    }
}

// Each side is already calling when the other's invitation arrives, so each replies busy and each
// is rejected in turn. Neither call connects, even though both people wanted to talk.
TEST(CallRules, GlareEndsBothCalls)
{
    // One side of two crossing invitations; the other side behaves the same.
    Fixture a;
    runTask(a.service->startCall(kConv, "b", "B", false));
    // Copied while the call exists, because the reject frame below needs its id and that id is
    // made at run time.
    const auto stateA = CallService::callState().value();
    a.channel.sent.clear();
    // Even an invitation from the very person being called, in the same conversation, counts as a
    // second call.
    a.channel.deliver(invite("cB", "b"));
    EXPECT_EQ(a.sentSummary(), QStringList{"call.reject busy"});
    // B, in the same position, replied busy to A's invitation.
    a.channel.deliver(frame("call.reject", {{"reason", "busy"}}, stateA->callId.toStdString()));
    EXPECT_EQ(a.phase(), std::nullopt);
    EXPECT_EQ(CallService::error().value(), QStringLiteral("对方已拒绝通话"));
}

// A record needs three things: the local side is the caller, the call was answered, and it lasted
// at least three seconds. The first two rows sit on either side of that limit, at 2900 and 3000
// ms.
TEST(CallRules, RecordsOnlyConnectedCallsOfTheCaller)
{
    const struct {
        const char *name;
        Start start;
        bool video;
        // Time between setup and the end of the call. Minutes are not turned into hours: 3725000
        // ms are 3725 s, which is 62 times 60 plus 5, so the record reads 62:05.
        qint64 elapsedMs;
        bool peerHangsUp;
        // Text of the expected record; empty means that none may be written.
        QString record;
    } cases[] = {
        {"2.9 s", Start::activeCaller, false, 2900, false, {}},
        {"3 s of voice", Start::activeCaller, false, 3000, false, QStringLiteral("语音通话 00:03")},
        {"65 s", Start::activeCaller, false, 65000, false, QStringLiteral("语音通话 01:05")},
        {"an hour of video", Start::activeCaller, true, 3600000, false,
         QStringLiteral("视频通话 60:00")},
        {"3725 s of video", Start::activeCaller, true, 3725000, false,
         QStringLiteral("视频通话 62:05")},
        {"peer ends, caller records", Start::activeCaller, false, 10000, true,
         QStringLiteral("语音通话 00:10")},
        {"callee never records", Start::activeCallee, false, 10000, false, {}},
        {"callee, peer ends", Start::activeCallee, false, 10000, true, {}},
        {"cancelled before the answer", Start::outgoing, false, 10000, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Caller rows are set up here because startIn makes voice calls only, while these rows
        // also need video. The answer carries no call id, which the service accepts.
        if (c.start == Start::activeCaller) {
            runTask(f.service->startCall(kConv, kPeer, "Peer", c.video));
            f.channel.deliver(frame("call.answer", answerSdp));
        } else {
            f.startIn(c.start);
        }
        f.channel.sent.clear();
        f.now += c.elapsedMs;
        if (c.peerHangsUp)
            f.channel.deliver(frame("call.hangup"));
        else
            runTask(f.service->hangup());
        EXPECT_EQ(f.phase(), std::nullopt);
        // Only the side that hangs up sends the frame; the other side has nothing to announce.
        if (!c.peerHangsUp) {
            EXPECT_EQ(f.sentSummary(), QStringList{"call.hangup hangup"});
        }
        if (c.record.isEmpty()) {
            EXPECT_TRUE(f.channel.records.isEmpty());
        } else {
            // Exactly one record, so the end of the call must not be handled twice.
            ASSERT_EQ(f.channel.records.size(), 1);
            EXPECT_EQ(f.channel.records[0].first, QString::fromLatin1(kConv));
            EXPECT_EQ(f.channel.records[0].second, c.record);
        }
    }
}

// Muting and switching off the camera are local: the track is turned off and the state says so,
// but no frame goes to the peer.
TEST(CallRules, MuteAndCameraToggleTracksWithoutSignals)
{
    Fixture f;
    runTask(f.service->startCall(kConv, kPeer, "Peer", true));
    f.channel.sent.clear();
    const auto stream = f.engine.streams.last();
    f.service->toggleMute();
    EXPECT_TRUE(CallService::callState().value()->muted);
    EXPECT_FALSE(stream->audioOn);
    f.service->toggleMute();
    EXPECT_FALSE(CallService::callState().value()->muted);
    EXPECT_TRUE(stream->audioOn);
    f.service->toggleCamera();
    EXPECT_TRUE(CallService::callState().value()->cameraOff);
    EXPECT_FALSE(stream->videoOn);
    EXPECT_TRUE(f.channel.sent.isEmpty());
}

// Uses init and shutdown instead of the fixture, since the shared instance and the clearing of
// static state are what is tested.
TEST(CallRules, ShutdownLeavesNothingBehind)
{
    FakeCallChannel channel;
    FakeEngine engine;
    CallService::Options options;
    options.alert = [] {};
    options.stunUrls = QStringList();
    CallService::init(channel, engine, options);
    ASSERT_TRUE(CallService::instance());
    channel.deliver(invite());
    // Put in by hand, because an invitation alone leaves the error empty and the check after
    // shutdown would then prove nothing.
    CallService::error().set(QStringLiteral("x"));
    runTask(CallService::shutdown());
    EXPECT_EQ(CallService::instance(), nullptr);
    EXPECT_EQ(CallService::callState().value(), std::nullopt);
    EXPECT_EQ(CallService::error().value(), std::nullopt);
    // The channel outlives the service, so a frame delivered now shows whether shutdown stopped
    // the service from listening.
    channel.deliver(invite());
    EXPECT_EQ(CallService::callState().value(), std::nullopt);
}

TEST(CallRules, CallEndedWhileAnsweringLeavesNoMedia)
{
    // The callee's media is still being made when the caller cancels.
    struct SlowEngine : FakeEngine {
        // Holds back the stream for 50 ms, which leaves accept suspended long enough for another
        // frame to arrive in between.
        QCoro::Task<std::shared_ptr<platform::MediaStream>> getUserMedia(bool video) override
        {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(50);
            co_await qCoro(&timer, &QTimer::timeout);
            co_return co_await FakeEngine::getUserMedia(video);
        }
    };
    // This test builds the service without the fixture, so it has to clear the static call state
    // itself.
    CallService::callState().set(std::nullopt);
    FakeCallChannel channel;
    SlowEngine engine;
    CallService::Options options;
    options.alert = [] {};
    options.stunUrls = QStringList();
    CallService service(channel, engine, options);
    channel.deliver(invite());
    // The task starts at once and runs to its first suspension, so the media request is already
    // under way when the hangup is delivered.
    auto accepting = service.accept();
    channel.deliver(frame("call.hangup", {}, kCall));
    EXPECT_EQ(CallService::callState().value(), std::nullopt);
    runTask(std::move(accepting));
    // The stream is made after the call has ended, when the hangup can no longer release it.
    // Accept has to notice on resuming that its call is gone, stop the stream itself, and neither
    // open a connection nor send an answer.
    ASSERT_EQ(engine.streams.size(), 1);
    EXPECT_TRUE(engine.streams[0]->stopped);
    EXPECT_TRUE(engine.pcs.isEmpty());
    EXPECT_EQ(service.localStream().value(), nullptr);
    EXPECT_EQ(CallService::callState().value(), std::nullopt);
    EXPECT_TRUE(channel.sent.isEmpty());
}
