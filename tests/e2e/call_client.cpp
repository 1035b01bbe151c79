// One side of the call end-to-end test: signs in to wexa-server, then as "callee" answers the
// first call and stays until it ends, or as "caller" calls the peer, and both check that the
// other side's sound and pictures arrive. Prints "ready" once signed in; exits 0 on success.
//   e2e_call_client callee|caller BASE_URL PHONE PASSWORD [PEER_USER_ID CONVERSATION_ID]
#include "app_database.h"
#include "call/call_channel.h"
#include "call/call_service.h"
#include "chat_service.h"
#include "rest_client.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <iostream>

using namespace wexa;
using wexa::testing::runTask;
using wexa::testing::waitUntil;

namespace
{
// Plays one side of a call against a real server and reports the outcome through its output and
// exit code. Both roles sign in, open the chat service and build the call service on top of it,
// then follow their own branch. The caller rings, checks the media, waits for the callee's chat
// message and hangs up, while the callee answers, checks, sends that message and waits for the
// end. Later failures are kept in a result instead of returned, so that the closing steps still
// run. This limit applies to each wait separately.
constexpr int kWait = 60000;

// Returns the exit code, so a caller can return it at once or store it. The line is flushed, which
// lets a process reading the output see it immediately.
int fail(const char *what)
{
    std::cout << "failed: " << what << std::endl;
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name counts as args[0], so four parameters make five entries. The caller also
    // reads args[5] and args[6] and needs seven.
    if (args.size() < 5)
        return fail("usage");
    const bool caller = args[1] == QLatin1String("caller");
    if (caller && args.size() < 7)
        return fail("usage");
    QTemporaryDir dir;
    const QString deviceId = QStringLiteral("e2e-") + args[3];
    RestClient rest(args[2]);
    const AuthData auth = runTask(
        rest.login(args[3], args[4], DeviceInfo{deviceId, QStringLiteral("windows"), "e2e"}),
        kWait);
    AuthSession session;
    session.baseUrl = args[2];
    session.accessToken = auth.access;
    session.refreshToken = auth.refresh;
    session.userId = auth.user.id;
    session.wexaNo = auth.user.wexaNo;
    session.account = auth.user.account;
    session.deviceId = deviceId;
    session.platform = QStringLiteral("windows");
    // The database lies in the temporary directory, which is declared earlier and so is destroyed,
    // and its files removed, after the database object.
    db::AppDatabase database(QDir(dir.path()).filePath("wexa.sqlite"));
    ChatService::Options chatOptions;
    chatOptions.dataDir = dir.path();
    chatOptions.notifier = [](const QString &, const QString &) {};
    auto chat = runTask(ChatService::open(database, session, chatOptions), kWait);
    runTask(chat->listRefreshed(), kWait);
    if (!waitUntil([&] { return chat->wsState().value() == WsState::ready; }, kWait))
        return fail("channel");

    ChatCallChannel channel(*chat);
    auto engine = platform::createWebRtcEngine();
    CallService::Options options;
    options.alert = [] {};
    CallService::init(channel, *engine, options);
    CallService &calls = *CallService::instance();
    // Empty when there is no call, so comparing it with a phase is simply false then. It is read
    // anew on each poll.
    const auto phase = [] {
        const auto s = CallService::callState().value();
        return s ? std::optional(s->phase) : std::nullopt;
    };
    // A connection alone is not enough: more than 5 frames and 10 audio buffers must have come in,
    // and the peak level must exceed 0.2, so silence does not pass.
    const auto mediaArrives = [&] {
        return waitUntil(
            [&] {
                const auto remote = calls.remoteStream().value();
                return calls.connectionState().value() ==
                           platform::PeerConnectionState::Connected &&
                       remote && remote->frameCount() > 5 && remote->audioStats().buffers > 10 &&
                       remote->audioStats().peak > 0.2;
            },
            kWait);
    };
    std::cout << "ready" << std::endl;

    // The callee says in the conversation when it has the caller's media, so that the caller
    // never hangs up before both sides have checked theirs.
    const QString mediaSeen = QStringLiteral("media seen");
    bool peerSawMedia = false;
    // Connected before the call starts, so the callee's message cannot arrive unnoticed.
    QObject::connect(chat.get(), &ChatService::messageArrived, chat.get(),
                     [&](const MessageDto &message) {
                         if (message.content.contains(mediaSeen))
                             peerSawMedia = true;
                     });

    int result = 0;
    if (caller) {
        // The conversation comes first here, although the command line gives the peer first.
        runTask(calls.startCall(args[6], args[5], QStringLiteral("peer"), true), kWait);
        if (!waitUntil([&] { return phase() == CallPhase::active; }, kWait))
            result = fail("not answered");
        else if (!mediaArrives())
            result = fail("no media");
        else if (!waitUntil([&] { return peerSawMedia; }, kWait))
            result = fail("the callee never saw media");
        runTask(calls.hangup(), kWait);
    } else {
        if (!waitUntil([&] { return phase() == CallPhase::incoming; }, kWait))
            return fail("no call");
        runTask(calls.accept(), kWait);
        // Read while the call is still on, because the state is empty once it has ended.
        const QString conversationId = CallService::callState().value()
                                           ? CallService::callState().value()->conversationId
                                           : QString();
        if (phase() != CallPhase::active)
            result = fail("accept");
        else if (!mediaArrives())
            result = fail("no media");
        else
            runTask(chat->sendText(conversationId, mediaSeen), kWait);
        // The callee does not hang up itself, so this also checks that the caller's hangup
        // arrives.
        if (!waitUntil([&] { return !phase(); }, kWait))
            result = fail("call did not end");
    }
    if (const auto error = CallService::error().value())
        std::cout << "error: " << error->toStdString() << std::endl;
    // The call service works through a channel built on the chat service, so it is shut down
    // first.
    runTask(CallService::shutdown(), kWait);
    runTask(chat->dispose(), kWait);
    if (result == 0)
        std::cout << "ok" << std::endl;
    return result;
}
