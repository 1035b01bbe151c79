// The whole update path across processes: an installed client finds a newer signed release on
// wexa-server, downloads and verifies it and hands off to the updater, which installs it and
// restarts the new build; then a release whose program exits at once is rolled back.
#include "run_task.h"
#include "server_process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using wexa::testing::ServerProcess;
using wexa::testing::waitUntil;

namespace
{

// A missing file reads as empty, so the polling below can look at the log and the report before
// they exist.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the ASSERT macros need it; a failed one leaves this function, not its
// caller.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void copyExecutable(const QString &from, const QString &to)
{
    // QFile::copy refuses to overwrite an existing file. It does carry the permissions over, so
    // the copy stays executable.
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
}

// Relative path -> SHA-256 of the content, for byte-for-byte comparisons of a directory.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> out;
    // Hidden files are included so that leftovers with a leading dot count too; empty directories
    // leave no trace in the result.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(dir).relativeFilePath(path)] =
            QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex();
    }
    return out;
}

int run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    // A crash becomes -1, which cannot pass for the 0 that publish expects.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class UpdateEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from here before a server is started, and the test body is then not
        // run.
        if (!QFile::exists(WEXA_SIGNING_KEY))
            GTEST_SKIP() << "no development signing key (WEXA_UPDATE_PUBLIC_KEY is set)";
        ASSERT_TRUE(tmp.isValid());
        install = tmp.filePath("Wexa");
        releases = tmp.filePath("releases");
        report = tmp.filePath("report.txt");
        // Made before the server starts, which is given this directory as the place of its
        // updates.
        QDir().mkpath(releases);
        server = std::make_unique<ServerProcess>(QStringList{"--updates-dir", releases});
        ASSERT_TRUE(server->isRunning()) << server->output().toStdString();
        makeBuild(install, "0.4.6", "run");
    }

    // Every version uses the same client binary; only fixture.txt and data/release.txt tell builds
    // apart. run_ms=3000 keeps a "run" build alive for three seconds, longer than the 1500 ms
    // passed to the updater in startClient, while a "quit" build ends at once.
    void makeBuild(const QString &dir, const QString &version, const QString &behaviour)
    {
        QDir().mkpath(dir);
        copyExecutable(WEXA_E2E_CLIENT, dir + "/wexa_app");
        copyExecutable(WEXA_UPDATER, dir + "/wexa-updater");
        writeAll(dir + "/fixture.txt",
                 ("version=" + version + "\nbehaviour=" + behaviour + "\nrun_ms=3000\n").toUtf8());
        writeAll(dir + "/data/release.txt", version.toUtf8());
    }

    // Packs first and signs second, because the signer takes the finished installer as input. For
    // 0.4.7 the installer is setup-0.4.7.exe, and its URL ends in the same name. Every release is
    // described in the same manifest.json, so a later publish takes the place of the earlier one.
    void publish(const QString &version, const QString &behaviour)
    {
        const QString build = tmp.filePath("build-" + version);
        makeBuild(build, version, behaviour);
        const QString name = "setup-" + version + ".exe";
        ASSERT_EQ(run(WEXA_TOOLS_BIN "/make-installer", {build, releases + "/" + name}), 0);
        ASSERT_EQ(run(WEXA_SIGNER,
                      {"sign", "--key", WEXA_SIGNING_KEY, "--installer", releases + "/" + name,
                       "--url", server->baseUrl() + "/v1/updates/files/" + name, "--version",
                       version, "--out", releases + "/manifest.json"}),
                  0);
    }

    // Starts the installed program with a request to check once.
    void startClient()
    {
        // The first client to run removes this file, so the build that the updater restarts does
        // not check again.
        writeAll(report + ".check", "");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WEXA_BASE_URL", server->baseUrl());
        // Keeps the update files inside the temporary directory, where log() looks for them.
        env.insert("LOCALAPPDATA", tmp.filePath("local"));
        // Put in front so that the tools built for the test are found before any of the same name
        // on the system.
        env.insert("PATH", QStringLiteral(WEXA_TOOLS_BIN) + ":" + env.value("PATH"));
        env.insert("WEXA_UPDATER_WATCH_MS", "1500");
        env.insert("WEXA_FIXTURE_REPORT", report);
        QProcess client;
        client.setProcessEnvironment(env);
        client.setProgram(install + "/wexa_app");
        client.setWorkingDirectory(install);
        // Detached because destroying a QProcess kills a child it still runs. From here on the
        // test follows progress through the log and report files.
        ASSERT_TRUE(client.startDetached());
    }

    QString log() const
    {
        return QString::fromUtf8(readAll(tmp.filePath("local/Wexa/updates/updater.log")));
    }

    QTemporaryDir tmp;
    QString install;
    QString releases;
    QString report;
    std::unique_ptr<ServerProcess> server;
};

TEST_F(UpdateEndToEnd, InstallsRestartsAndRollsBack)
{
    publish("0.4.7", "run");
    startClient();
    // Waits for either outcome, so a failed update stops the wait early and the next assertion
    // prints the log.
    ASSERT_TRUE(
        waitUntil([&] { return log().contains("更新成功") || log().contains("错误:"); }, 60000));
    ASSERT_TRUE(log().contains("更新成功，版本 0.4.7")) << log().toStdString();
    // Both programs append to one report: 0.4.6 comes from startClient, 0.4.7 from the restart.
    // Comparing the whole text also catches an extra start.
    EXPECT_TRUE(waitUntil([&] { return readAll(report) == "0.4.6 started\n0.4.7 started\n"; }))
        << readAll(report).toStdString();
    EXPECT_EQ(readAll(install + "/data/release.txt"), "0.4.7");
    EXPECT_FALSE(QFile::exists(tmp.filePath("local/Wexa/updates/installer/setup-0.4.7.exe")));
    EXPECT_TRUE(QFile::exists(tmp.filePath("local/Wexa/updates/manifest.json")));
    const auto installed = snapshot(install);

    // The next release exits at once: the updater puts 0.4.7 back and starts it again.
    publish("0.4.8", "quit");
    // The installed client is now 0.4.7, so this round adds 0.4.7, 0.4.8 and again 0.4.7 to the
    // report; the check below looks at the last two.
    startClient();
    ASSERT_TRUE(waitUntil([&] { return log().contains("错误: 新版本启动失败，已回滚"); }, 60000))
        << log().toStdString();
    EXPECT_TRUE(log().contains("新版本启动异常，回滚: 主程序提前退出"));
    EXPECT_TRUE(waitUntil([&] {
        return readAll(report).endsWith("0.4.8 started\n0.4.7 started\n");
    })) << readAll(report).toStdString();
    // Equal maps mean the same set of files with the same digests, so a leftover, missing or
    // altered file fails here.
    EXPECT_EQ(snapshot(install), installed);
}

} // namespace
