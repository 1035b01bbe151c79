// A video call between two client processes through wexa-server: the callee answers, both see
// and hear the other, the caller hangs up and both processes end cleanly.
#include "rest_client.h"
#include "run_task.h"
#include "server_process.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wexa;
using wexa::testing::runTask;
using wexa::testing::ServerProcess;
using wexa::testing::waitUntil;

namespace
{

// The reply to sendRegisterCode carries the code itself in dev_code, so registration needs no
// message to a real phone; a reply without that field makes at() throw. The returned AuthData
// supplies the access token and user id used later.
AuthData registerUser(const QString &baseUrl, const QString &phone)
{
    RestClient rest(baseUrl);
    const Json sent = runTask(rest.sendRegisterCode(phone));
    const QString code = QString::fromStdString(sent.at("dev_code").get<std::string>());
    return runTask(rest.registerAccount(phone, QStringLiteral("e2e-password"), code,
                                        DeviceInfo{"e2e-setup-" + phone, "windows", "e2e"}));
}

TEST(CallE2e, TwoProcessesCallEachOther)
{
    // Declared before the server so that it is destroyed after it: the directory outlives the
    // process using it.
    QTemporaryDir data;
    // Child processes inherit the environment as it is when they start, so this must come first.
    qputenv("WEXA_DATA_DIR", QFile::encodeName(data.path()));
    ServerProcess server;
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    const QString base = server.baseUrl();
    const QString calleePhone = QStringLiteral("13900000021");
    const AuthData alice = registerUser(base, QStringLiteral("13900000020"));
    const AuthData bob = registerUser(base, calleePhone);
    RestClient rest(base);
    const ConversationDto conv = runTask(rest.createDirect(alice.access, bob.user.id));

    QProcess callee;
    callee.setProcessChannelMode(QProcess::MergedChannels);
    callee.start(WEXA_CALL_CLIENT, {"callee", base, calleePhone, QStringLiteral("e2e-password")});
    QByteArray calleeOut;
    // The caller may start only once the callee is ready. Output is accumulated because the word
    // may arrive split over two reads, and an early exit ends the wait so that the assertion below
    // prints what the callee said.
    ASSERT_TRUE(waitUntil(
        [&] {
            calleeOut += callee.readAll();
            return calleeOut.contains("ready\n") || callee.state() == QProcess::NotRunning;
        },
        90000));
    ASSERT_TRUE(calleeOut.contains("ready\n")) << calleeOut.toStdString();

    QProcess caller;
    caller.setProcessChannelMode(QProcess::MergedChannels);
    caller.start(WEXA_CALL_CLIENT, {"caller", base, QStringLiteral("13900000020"),
                                    QStringLiteral("e2e-password"), bob.user.id, conv.id});
    ASSERT_TRUE(caller.waitForFinished(120000));
    ASSERT_TRUE(callee.waitForFinished(120000));
    // Adds what the callee wrote after "ready"; its final "ok" is in this part.
    calleeOut += callee.readAll();
    const QByteArray callerOut = caller.readAll();
    EXPECT_EQ(caller.exitCode(), 0) << callerOut.toStdString();
    EXPECT_EQ(callee.exitCode(), 0) << calleeOut.toStdString();
    EXPECT_TRUE(callerOut.contains("ok\n"));
    EXPECT_TRUE(calleeOut.contains("ok\n"));
}

} // namespace
