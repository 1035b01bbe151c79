// Calls between two clients in one process through a real wexa-server, webrtcbin peers on
// loopback with test sources: accept to ICE connected, connected to the first remote video frame
// painted, and the CPU of an established voice call and of a 640x480 video call.
//   bench_call [seconds of each CPU window, default 30]
#include "bench_session.h"
#include "bench_summary.h"

#include "app_database.h"
#include "call/call_channel.h"
#include "call/call_service.h"
#include "call/video_view.h"
#include "server_process.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sys/resource.h>

using namespace wexa;
using namespace wexa::testing;
using wexa::bench::monotonicNs;
using wexa::bench::registerUser;
using wexa::bench::sessionOf;
using wexa::bench::summary;

namespace
{

// One end of a call. The service is given the channel, the engine and a pointer to values, so it
// is declared last: built after them and destroyed before them.
struct Side {
    ChatCallChannel channel;
    std::unique_ptr<platform::WebRtcEngine> engine = platform::createWebRtcEngine();
    CallValues values;
    std::unique_ptr<CallService> service;

    explicit Side(ChatService &chat) : channel(chat)
    {
        CallService::Options options;
        options.values = &values;
        options.alert = [] {};
        // No STUN servers: both peers sit in this process and meet over loopback.
        options.stunUrls = QStringList();
        service = std::make_unique<CallService>(channel, *engine, options);
    }
    bool connected() const
    {
        return service->connectionState().value() == platform::PeerConnectionState::Connected;
    }
};

// User plus system time of all threads of this process, which covers both peers and the painting
// but not the server, a process of its own.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A variable already present in the environment wins, so a run can choose other sources or sinks
// without a rebuild.
void setDefault(const char *name, const char *value)
{
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, value);
}

// Places a call and measures it; false when it did not connect.
bool measureCall(Side &caller, Side &callee, const QString &conv, const QString &peer, bool video,
                 int cpuWindowS)
{
    const char *kind = video ? "video" : "voice";
    runTask(caller.service->startCall(conv, peer, QStringLiteral("peer"), video), 60000);
    // The call has to reach the callee before it can be accepted; a call state with a value shows
    // that it did.
    if (!waitUntil([&] { return callee.values.callState.value().has_value(); }, 60000))
        return false;
    // Set up before accepting, so that the first remote frame finds a visible view to paint on. A
    // voice call creates it too but never waits for a frame.
    VideoView view(VideoView::Fit::cover, false);
    view.resize(640, 480);
    view.show();
    qint64 painted = 0;
    // Keeps the time of the first paint only; 0 means nothing was painted yet.
    QObject::connect(&view, &VideoView::framePainted, &view, [&] {
        if (!painted)
            painted = monotonicNs();
    });
    callee.service->remoteStream().subscribe(&view,
                                             [&](const auto &stream) { view.setSource(stream); });

    // Taken before accept() is issued, so the figure includes the accept signalling as well as the
    // ICE setup.
    const qint64 accepted = monotonicNs();
    runTask(callee.service->accept(), 60000);
    // Both ends must report connected, so the slower one sets the time.
    if (!waitUntil([&] { return caller.connected() && callee.connected(); }, 60000))
        return false;
    const qint64 connected = monotonicNs();
    summary(std::string("call ") + kind + " accept to ICE connected", (connected - accepted) / 1e6,
            "ms", std::nullopt, "<1000");
    if (video) {
        if (!waitUntil([&] { return painted != 0; }, 60000))
            return false;
        // The paint time was stamped in the signal handler, so any delay of the wait in noticing
        // it does not count.
        summary("call video connected to first remote frame painted", (painted - connected) / 1e6,
                "ms", std::nullopt, "<1000");
    }

    const double cpu0 = cpuSeconds();
    const qint64 wall0 = monotonicNs();
    // The condition never holds, so this runs the event loop for the whole window. A plain sleep
    // would stall signalling and painting and measure too little work.
    waitUntil([] { return false; }, cpuWindowS * 1000);
    // CPU time over wall time: 6 CPU seconds in a 30 second window give 20 %. Several busy threads
    // can push it above 100 %.
    const double cpu = (cpuSeconds() - cpu0) / ((monotonicNs() - wall0) / 1e9) * 100.0;
    summary(std::string("call ") + kind + " CPU, both peers in one process", cpu, "% of a core");
    runTask(caller.service->hangup(), 60000);
    // Waits until the callee has dropped the call too, because the next measurement reuses both
    // sides and takes a set call state as the new call's arrival.
    return waitUntil([&] { return !callee.values.callState.value(); }, 60000);
}

} // namespace

int main(int argc, char **argv)
{
    // The defaults are put in place before the server, the chat services or the engines are
    // created. Test sources and a fake sink spare the run real devices.
    setDefault("WEXA_AUDIO_SOURCE", "audiotestsrc is-live=true");
    setDefault("WEXA_AUDIO_SINK", "fakesink");
    setDefault("WEXA_VIDEO_SOURCE", "videotestsrc is-live=true");
    setDefault("WEXA_VIDEO_CAPS", "video/x-raw,width=640,height=480,framerate=30/1");
    setDefault("WEXA_ICE_ADDRESSES", "127.0.0.1");
    setDefault("WEXA_STUN_SERVERS", "");
    QApplication app(argc, argv);
    const int window = argc > 1 ? QString(argv[1]).toInt() : 30;
    QTemporaryDir dir;
    // Set before the server starts, so that its data goes to the temporary directory. The
    // directory is declared first and therefore outlives the server.
    qputenv("WEXA_DATA_DIR", QFile::encodeName(dir.path()));
    ServerProcess server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(server.output()));
        return 1;
    }
    const QString base = server.baseUrl();
    const auto alice = registerUser(base, "13800000011");
    const auto bob = registerUser(base, "13800000012");
    // Each user gets a directory and a database of their own, as two separate installations would.
    // The databases are declared later, so they close before the directories are removed.
    QTemporaryDir aDir;
    QTemporaryDir bDir;
    db::AppDatabase aDb(QDir(aDir.path()).filePath("wexa.sqlite"));
    db::AppDatabase bDb(QDir(bDir.path()).filePath("wexa.sqlite"));
    auto a = runTask(
        ChatService::open(aDb, sessionOf(base, alice), wexa::bench::quietOptions(aDir.path())),
        60000);
    auto b = runTask(
        ChatService::open(bDb, sessionOf(base, bob), wexa::bench::quietOptions(bDir.path())),
        60000);
    // Both channels must be ready before the call, since its signalling travels over them.
    if (!waitUntil(
            [&] {
                return a->wsState().value() == WsState::ready &&
                       b->wsState().value() == WsState::ready;
            },
            60000))
        return 1;
    const QString conv = runTask(a->startDirect(bob.auth.user.wexaNo), 60000);
    Side caller(*a);
    Side callee(*b);
    // Voice runs first, and the video call is skipped when it fails. The services are disposed in
    // either case, and the exit code reports the failure.
    const bool ok = measureCall(caller, callee, conv, bob.auth.user.id, false, window) &&
                    measureCall(caller, callee, conv, bob.auth.user.id, true, window);
    runTask(a->dispose(), 60000);
    runTask(b->dispose(), 60000);
    return ok ? 0 : 1;
}
