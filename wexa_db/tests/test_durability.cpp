/*
 * Checks that a write is durable once its call has returned: a child process fills the database,
 * is killed, and the same file is read back here. The fixture's db is closed before the child
 * starts and opened anew after it has died.
 */
#include "db_fixture.h"

#include <QProcess>

using namespace wexa::db;
using namespace wexa::db::testing;

namespace
{

class DurabilityTest : public DbTest
{
};

TEST_F(DurabilityTest, ReturnedWritesSurviveKillNine)
{
    db.reset(); // the child owns the file while it runs
    const int count = 50;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(WEXA_DURABILITY_CHILD, {dbPath(), QString::number(count)});
    ASSERT_TRUE(child.waitForStarted(30000));

    // Output is gathered across polls because a line may arrive in pieces, and the newline makes
    // lastLine match only when complete. Polling also ends on an error or early exit, which the
    // second assertion below rejects.
    QByteArray output;
    const QByteArray lastLine = "written " + QByteArray::number(count) + "\n";
    const bool done = waitUntil(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains(lastLine) || output.contains("error") ||
                   child.state() == QProcess::NotRunning;
        },
        60000);
    ASSERT_TRUE(done) << output.toStdString();
    ASSERT_TRUE(output.contains(lastLine)) << output.toStdString();

    // SIGKILL right after the last write returned: no chance to close or checkpoint.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    db = std::make_unique<AppDatabase>(dbPath());
    EXPECT_EQ(runTask(dao().maxSeq("c1")), count);
    const auto conversation = runTask(dao().conversationById("c1"));
    ASSERT_TRUE(conversation.has_value());
    EXPECT_EQ(conversation->lastText, QString("preview %1").arg(count));
    EXPECT_EQ(runTask(dao().metaValue("auth.refresh")), QString("durable-token"));
}

} // namespace
