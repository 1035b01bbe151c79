// Download and hand-off: the installer streamed to ".part", checked and renamed, every failure
// with its text and what it leaves behind; the updater started with its options.
#include "api_exception.h"
#include "http_fixture.h"
#include "run_task.h"
#include "update/update_download.h"
#include "update/update_handoff.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace wexa;
using wexa::testing::HttpFixture;
using wexa::testing::runTask;

namespace
{

// 16 bytes repeated 4096 times make 65536 bytes. The sizes and hashes of the cases below are
// derived from this one array.
const QByteArray kInstaller = QByteArray("installer-bytes-").repeated(4096);

// Gives lower-case hex, as toHex writes no capitals; a test that wants the other case has to
// convert it.
QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

class UpdateDownload : public ::testing::Test
{
protected:
    // The work directory is derived from LOCALAPPDATA, so pointing the variable at the temporary
    // folder keeps the files of a test out of the real profile. It has to be set before the first
    // download or updateWorkDir call. The fatal assertion keeps the test body from running when
    // there is no folder.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("LOCALAPPDATA", root.path().toUtf8());
    }
    void TearDown() override { qunsetenv("LOCALAPPDATA"); }

    // Matches kInstaller by default. Path, hash and size can be replaced one at a time, so that a
    // case gets a single value wrong and leaves the rest right. The url points at the local
    // fixture.
    UpdateManifest manifest(const QString &path = QStringLiteral("/dl/setup-0.4.7.exe"),
                            const QByteArray &sha = sha256Hex(kInstaller),
                            qint64 size = kInstaller.size()) const
    {
        Json payload = Json::object();
        payload["version"] = "0.4.7";
        payload["url"] = (http.baseUrl() + path).toStdString();
        payload["sha256"] = sha.toStdString();
        payload["size"] = size;
        Json data = Json::object();
        data["payload"] = payload;
        data["sig"] = "c2ln";
        return UpdateManifest(data);
    }
    // An empty name gives the folder itself. The path is only put together; nothing is created on
    // disk.
    QString work(const QString &name = {}) const
    {
        return QDir(root.path() + "/Wexa/updates").filePath(name);
    }
    // Where the installer is downloaded: a folder of its own, apart from the updater's copy.
    QString downloaded(const QString &name) const
    {
        return QDir(root.path() + "/Wexa/updates/installer").filePath(name);
    }
    // Runs the coroutine to its end and returns the path of the finished file; an exception from
    // it comes out here. Progress is appended and not cleared, so a test that downloads twice
    // holds the reports of both runs.
    QString download(const UpdateManifest &m)
    {
        return runTask(downloadInstaller(m, [this](qint64 received, qint64 total) {
            progress.push_back({received, total});
        }));
    }
    // Turns the expected failure into its text. An exception of another kind passes through and
    // fails the test, and a download that succeeds gives the bracketed text, which matches no
    // expected message.
    QString failureOf(const UpdateManifest &m)
    {
        try {
            download(m);
        } catch (const UpdateException &e) {
            return e.message;
        }
        return QStringLiteral("(no UpdateException)");
    }

    QTemporaryDir root;
    HttpFixture http;
    std::vector<std::pair<qint64, qint64>> progress;
};

TEST_F(UpdateDownload, StreamsVerifiesAndRenames)
{
    // An older file already holds the final name. The download has to replace it, which a bare
    // QFile::rename would refuse, as it does not overwrite.
    QDir().mkpath(downloaded({}));
    QFile stale(downloaded("setup-0.4.7.exe"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();

    http.enqueue({200, kInstaller, "application/octet-stream"});
    // The hash goes in as capitals while the computed one is lower-case hex, so success shows that
    // the comparison ignores case.
    const QString path =
        download(manifest(QStringLiteral("/dl/setup-0.4.7.exe"), sha256Hex(kInstaller).toUpper()));
    EXPECT_EQ(path, QDir::toNativeSeparators(downloaded("setup-0.4.7.exe")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kInstaller);
    EXPECT_FALSE(QFile::exists(downloaded("setup-0.4.7.exe.part")));
    EXPECT_EQ(_sha256File(path), QString::fromLatin1(sha256Hex(kInstaller)));
#ifndef Q_OS_WIN
    EXPECT_TRUE(QFileInfo(path).permissions() & QFile::ExeOwner); // for the updater to run
#endif

    // The last report must be complete, 65536 of 65536, and each one must be higher than the one
    // before, so a repeated or falling count fails.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(),
              std::make_pair(qint64(kInstaller.size()), qint64(kInstaller.size())));
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i].first, progress[i - 1].first);
}

TEST_F(UpdateDownload, WithoutContentLengthTheManifestSizeIsTheTotal)
{
    // The fourth field, -1, leaves the length out of the reply. The total then has to come from
    // the manifest, 65536, from the first report on.
    http.enqueue({200, kInstaller, "application/octet-stream", -1});
    download(manifest());
    ASSERT_FALSE(progress.empty());
    for (const auto &[received, total] : progress)
        EXPECT_EQ(total, kInstaller.size());
}

TEST_F(UpdateDownload, FailuresTellWhatWentWrongAndCleanUp)
{
    const QByteArray shorter = kInstaller.left(kInstaller.size() - 1);
    // The manifest keeps the size of 65536 in each row, so the short body gives 65535 / 65536 and
    // the long one 65537 / 65536. Their hashes differ as well, yet the size is what gets reported:
    // the length is judged before the hash.
    const struct {
        const char *name;
        HttpFixture::Response response;
        QByteArray sha;
        QString message;
        bool partRemains;
    } cases[] = {
        {"one byte short",
         {200, shorter, "application/octet-stream"},
         sha256Hex(kInstaller),
         QStringLiteral("下载不完整：%1 / %2 字节").arg(shorter.size()).arg(kInstaller.size()),
         false},
        {"one byte long",
         {200, kInstaller + "x", "application/octet-stream"},
         sha256Hex(kInstaller),
         QStringLiteral("下载不完整：%1 / %2 字节")
             .arg(kInstaller.size() + 1)
             .arg(kInstaller.size()),
         false},
        {"hash",
         {200, kInstaller, "application/octet-stream"},
         sha256Hex("other"),
         QStringLiteral("安装包校验失败（sha256 不匹配）"),
         false},
        {"status",
         {404, "nope", "text/plain"},
         sha256Hex(kInstaller),
         QStringLiteral("下载失败：HTTP 404"),
         false},
    };
    // The rows share one folder and one server. Each queues a single reply and must leave neither
    // the part nor the final file, so nothing carries over into the next row.
    for (const auto &c : cases) {
        http.enqueue(c.response);
        EXPECT_EQ(failureOf(manifest({"/dl/setup-0.4.7.exe"}, c.sha)), c.message) << c.name;
        EXPECT_EQ(QFile::exists(downloaded("setup-0.4.7.exe.part")), c.partRemains) << c.name;
        EXPECT_FALSE(QFile::exists(downloaded("setup-0.4.7.exe"))) << c.name;
    }
}

TEST_F(UpdateDownload, BrokenBodyKeepsThePartForTheNextAttempt)
{
    // The head announces 65536 bytes but only 1000 follow, so the transfer breaks off in the
    // middle of the body. That is a NetworkException, and unlike a finished body with the wrong
    // size or hash it leaves the part file in place.
    http.enqueue({200, kInstaller.left(1000), "application/octet-stream", kInstaller.size()});
    EXPECT_THROW(download(manifest()), NetworkException);
    EXPECT_TRUE(QFile::exists(downloaded("setup-0.4.7.exe.part")));
    EXPECT_FALSE(QFile::exists(downloaded("setup-0.4.7.exe")));

    // The next attempt starts over and succeeds.
    http.enqueue({200, kInstaller, "application/octet-stream"});
    download(manifest());
    EXPECT_FALSE(QFile::exists(downloaded("setup-0.4.7.exe.part")));
    // 65536 and not 66536: the 1000 bytes left by the first attempt were replaced, not added to.
    EXPECT_EQ(QFileInfo(downloaded("setup-0.4.7.exe")).size(), kInstaller.size());
}

TEST_F(UpdateDownload, NamesOtherThanAPlainProgramNameAreRefusedBeforeAnyRequest)
{
    // Names that leave the folder, and names of files that Windows or an installer would load
    // from beside the installer (libraries, the updater's own kinds) or that name a device.
    for (const char *path :
         {"/dl/..%5Cevil.exe", "/dl/a%2F..%2F..%2Fb.exe", "/dl/", "/dl/..", "/dl/c%3Ax.exe",
          "/dl/a%0Ab.exe", "/dl/a%3F.exe", "/dl/version.dll", "/dl/setup", "/dl/setup.exe.dll",
          "/dl/wexa-updater.exe.local", "/dl/.exe", "/dl/NUL.exe", "/dl/com1.x.exe",
          "/dl/setup..exe", "/dl/setup%20.exe", "/dl/setup.exe%3A%3A%24DATA"}) {
        // The codes %5C, %2F and %3A become a backslash, a slash and a colon only when decoded, so
        // the name has to be judged in its decoded form. The rows share one error text; the
        // streamed path tells which of them failed.
        EXPECT_EQ(failureOf(manifest(QString::fromLatin1(path))), QStringLiteral("安装包地址无效"))
            << path;
    }
    EXPECT_TRUE(http.requests().isEmpty());
    // Names that must pass: the query and fragment are dropped, percent-encoded UTF-8 is decoded,
    // the extension may be in capitals and is kept as written, and console.exe is accepted
    // although it begins like the device name CON.
    EXPECT_EQ(installerFileName("http://h/x/setup-0.4.7.exe?x=1#y"), "setup-0.4.7.exe");
    EXPECT_EQ(installerFileName("http://h/x/%E5%AE%89%E8%A3%85.exe"), QStringLiteral("安装.exe"));
    EXPECT_EQ(installerFileName("http://h/x/Wexa-Setup.EXE"), "Wexa-Setup.EXE");
    EXPECT_EQ(installerFileName("http://h/x/console.exe"), "console.exe");
}

TEST_F(UpdateDownload, NoAnswerWithinTheLimitFails)
{
    // A client can connect, but nothing reads its request or answers it, so only the client's own
    // limit ends the wait.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));
    Json payload = {
        {"version", "0.4.7"},
        {"url", QStringLiteral("http://127.0.0.1:%1/a.exe").arg(mute.serverPort()).toStdString()},
        {"sha256", "00"},
        {"size", 1}};
    const UpdateManifest m(Json{{"payload", payload}});
    // The third argument limits the wait for an answer, here to 300 ms. The size and hash in the
    // manifest play no part, as no body arrives.
    EXPECT_THROW(runTask(downloadInstaller(m, {}, std::chrono::milliseconds(300))),
                 NetworkException);
}

// Answers every GET with a 200 head and no length, then either falls silent after a first
// chunk or pours bytes until the client goes.
class EndlessServer : public QTcpServer
{
public:
    // The flag picks what follows the first 1000 bytes: false sends nothing more and leaves the
    // connection open, true adds 64 KiB on each timer tick. Without a length the body would end
    // only when the connection closes, and the server does not close it by itself.
    explicit EndlessServer(bool pour) : _pour(pour)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Answers once per connection: the property is set with the first answer, and
                    // data that comes later is read and dropped.
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("on").toBool())
                        return;
                    socket->setProperty("on", true);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                  "Connection: close\r\n\r\n");
                    socket->write(QByteArray(1000, 'x'));
                    if (_pour) {
                        // The socket owns the timer, so the writing ends when the socket is
                        // deleted.
                        auto *timer = new QTimer(socket);
                        connect(timer, &QTimer::timeout, socket,
                                [socket] { socket->write(QByteArray(64 * 1024, 'x')); });
                        timer->start(1);
                    }
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/a.exe").arg(serverPort()); }

private:
    bool _pour;
};

TEST_F(UpdateDownload, ABodyThatStallsOrRunsPastTheSizeFails)
{
    {
        SCOPED_TRACE("no byte within the stall limit");
        EndlessServer silent(false);
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
        const UpdateManifest m(Json{{"payload", Json{{"version", "0.4.7"},
                                                     {"url", silent.url().toStdString()},
                                                     {"sha256", "00"},
                                                     {"size", 5000}}}});
        try {
            // 5000 ms is the limit for an answer, 300 ms the limit for a pause between bytes. The
            // head and 1000 of the 5000 bytes arrive at once, so the first limit is met and the
            // second one ends the download.
            runTask(downloadInstaller(m, {}, std::chrono::milliseconds(5000),
                                      std::chrono::milliseconds(300)),
                    10000);
            ADD_FAILURE() << "no failure";
        } catch (const NetworkException &e) {
            // The text counts whole seconds, so a limit of 300 ms shows as 0.
            EXPECT_EQ(e.toString(), QStringLiteral("下载中断：0 秒内没有收到数据"));
        }
        EXPECT_EQ(QFileInfo(downloaded("a.exe.part")).size(), 1000) << "kept for the next attempt";
    }
    {
        SCOPED_TRACE("endless body");
        EndlessServer endless(true);
        ASSERT_TRUE(endless.listen(QHostAddress::LocalHost));
        // 307200 bytes. The server sends 1000 and then 65536 per tick, so the fifth chunk passes
        // the size (1000 + 5 × 65536 = 328680). The body has no end, so the download has to stop
        // by itself.
        const qint64 size = 300 * 1024;
        const UpdateManifest m(Json{{"payload", Json{{"version", "0.4.7"},
                                                     {"url", endless.url().toStdString()},
                                                     {"sha256", "00"},
                                                     {"size", size}}}});
        try {
            runTask(downloadInstaller(m, {}), 10000);
            ADD_FAILURE() << "no failure";
        } catch (const UpdateException &e) {
            // The number of bytes counted at the stop depends on how the reads fall, so only the
            // text around it is compared.
            EXPECT_TRUE(e.message.startsWith(QStringLiteral("下载不完整：")))
                << e.message.toStdString();
            EXPECT_TRUE(e.message.endsWith(QStringLiteral(" / %1 字节").arg(size)))
                << e.message.toStdString();
        }
        // Unlike the stalled download above, one that ran past the size leaves no part file.
        EXPECT_FALSE(QFile::exists(downloaded("a.exe.part")));
        EXPECT_FALSE(QFile::exists(downloaded("a.exe")));
    }
}

TEST_F(UpdateDownload, WorkDirectoryFollowsLocalAppData)
{
    EXPECT_EQ(updateWorkDir(), QDir::toNativeSeparators(root.path() + "/Wexa/updates"));
    EXPECT_FALSE(QFileInfo::exists(work())); // not created by asking
}

TEST_F(UpdateDownload, HandOffStartsTheUpdaterCopyWithItsOptions)
{
    QTemporaryDir install;
    const QString appExe = install.filePath("wexa_app");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(appExe).open(QIODevice::WriteOnly);
    const UpdateManifest m = manifest();
    int exitCode = -1;
    // The callback receives the exit code instead of the process ending, so the test can go on
    // after the hand-off. While exitCode is -1 it has not been called.
    HandoffOptions options{appExe, std::chrono::milliseconds(10), [&](int c) { exitCode = c; }};

    try {
        runTask(applyUpdate(m, "/tmp/setup.exe", options));
        ADD_FAILURE() << "no failure without an updater";
    } catch (const UpdateException &e) {
        EXPECT_EQ(e.message, QStringLiteral("安装目录缺少 %1，请重新安装").arg(kUpdaterFileName));
    }
    // With no updater to start, the application has to keep running, so no exit may have been
    // asked for.
    EXPECT_EQ(exitCode, -1);

    // A stand-in updater that records its arguments, one a line.
    const QString updater = install.filePath(kUpdaterFileName);
    QFile script(updater);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes args.txt beside itself. The test looks for that file in the work directory
    // and not in the install folder, which shows that a copy placed there is what was started.
    script.write(
        "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    runTask(applyUpdate(m, "/tmp/setup.exe", options));
    EXPECT_EQ(exitCode, 0);
    QFile manifestFile(work("manifest.json"));
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    // The updater has to find the same text that documentText gives, byte for byte.
    EXPECT_EQ(manifestFile.readAll().toStdString(), m.documentText());
    ASSERT_TRUE(wexa::testing::waitUntil([&] { return QFileInfo(work("args.txt")).size() > 0; }));
    QFile args(work("args.txt"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // Each echo ends in a newline, so the last part of the split is empty and is skipped.
    const QStringList lines = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
    // Lists are compared by position, so the options have to keep this order, with an option and
    // its value as two separate arguments. The installer path is passed on as given, the app
    // directory is the folder of the app's executable, and the work directory is expected without
    // a trailing slash.
    const QStringList expected{"--pid",       QString::number(QCoreApplication::applicationPid()),
                               "--installer", "/tmp/setup.exe",
                               "--manifest",  work("manifest.json"),
                               "--app-dir",   install.path(),
                               "--app-exe",   appExe,
                               "--work-dir",  QDir::cleanPath(work())};
    EXPECT_EQ(lines, expected);
}

} // namespace
