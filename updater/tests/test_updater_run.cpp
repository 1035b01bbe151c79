// Whole updater runs with the stand-ins: every exit path with its exit code, last log line,
// what was started again and whether the install directory is as before.
#include "install_steps.h"
#include "process.h"
#include "updater_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

using namespace wexa::updater;
using namespace wexa::updater::testing;

namespace
{

// The expected state of the install directory: Unchanged compares a full snapshot, Installed looks
// for the new build's files, and Broken is not compared at all.
enum class Dir { Unchanged, Installed, Broken };

// One row of the table in EveryExitPath. A new way for run to end needs a row here with its exit
// code, log text and starts.
struct Case {
    const char *name;
    // Called with the options and environment already made, so a case can override either before
    // the run.
    std::function<void(UpdaterFixture &, Options &, Environment &)> setup;
    int code;
    // Compared as a prefix of the last log line, so text that varies, such as a hash or a system
    // message, can be left off.
    std::string lastLine;
    // Texts that must appear somewhere in the log, in no checked order.
    std::vector<std::string> alsoLogged;
    Dir dir;
    // The report of the fixture program after the run ("" when nothing was started).
    std::string report;
};

// Gives the text of the last line. With a single line rfind returns npos, and npos + 1 wraps to 0,
// so the whole text is taken.
std::string lastLogLine(const std::string &log)
{
    std::string text = log;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::string line = text.substr(text.rfind('\n') + 1);
    // The 20 characters dropped are the stamp and the space that logf puts after it; a change of
    // the stamp's length breaks every comparison of last lines.
    return line.size() > 20 ? line.substr(20) : line; // without the time stamp
}

// An installer played by the fixture program (lines of its configuration).
void standInInstaller(UpdaterFixture &f, Payload &p, const std::string &name,
                      const std::string &config)
{
    f.installer = f.standIn(name, config);
    UpdaterFixture::describeInstaller(p, f.installer);
    f.writeManifest(p);
}

// Polls every 20 ms for up to 20 seconds and tests the condition at least once. It is needed
// because a started program writes its report in its own time, possibly after runUpdate has
// returned.
bool waitFor(const std::function<bool()> &pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(UpdaterRun, EveryExitPath)
{
    const std::string success = "更新成功，版本 0.4.7";
    // The rows roughly follow the order of the steps in run. Each report lists the starts in
    // order: a refused update shows only the old build, while a rolled back one shows the new
    // build or the installer first and then the old build.
    const std::vector<Case> cases = {
        {"success",
         [](UpdaterFixture &f, Options &, Environment &) { f.makeRelease("0.4.7", "run"); },
         0,
         success,
         {"主程序已退出，开始备份", "安装完成，启动新版本"},
         Dir::Installed,
         "0.4.7 started\n"},
        {"verify only",
         [](UpdaterFixture &f, Options &o, Environment &) {
             f.makeRelease("0.4.7", "run");
             // The report stays empty because a verify-only run ends after the checks and, having
             // ended no program, starts none.
             o.verifyOnly = true;
         },
         0,
         "清单签名/哈希校验通过: 0.4.7 -> ",
         {},
         Dir::Unchanged,
         ""},
        {"tampered manifest",
         [](UpdaterFixture &f, Options &, Environment &) {
             Payload p = f.makeRelease("0.4.7", "run");
             // Signed before mandatory is changed, so the document carries a signature that no
             // longer fits its values.
             const std::string sig = signPayload(p, f.key.secretKey);
             p.mandatory = true;
             writeAll(f.manifest, documentJson(p, sig));
         },
         1,
         "错误: 清单校验失败: Ed25519 签名不匹配",
         {},
         Dir::Unchanged,
         "0.4.6 started\n"},
        {"installer changed",
         [](UpdaterFixture &f, Options &, Environment &) {
             const Payload p = f.makeRelease("0.4.7", "run");
             // One byte more than the signed size; the size is compared before the hash, so the
             // message names the size.
             writeAll(f.installer, readAll(f.installer) + "x", true);
         },
         1,
         "错误: 安装包校验失败: 大小不符: ",
         {},
         Dir::Unchanged,
         "0.4.6 started\n"},
        {"replayed old manifest",
         [](UpdaterFixture &f, Options &, Environment &) { f.makeRelease("0.4.6", "run"); },
         1,
         "错误: 清单校验失败: 版本 0.4.6 不高于已安装的 0.4.6",
         {},
         Dir::Unchanged,
         "0.4.6 started\n"},
        {"program still running",
         [](UpdaterFixture &f, Options &o, Environment &) {
             f.makeRelease("0.4.7", "run");
             f.writeBuild(f.appDir, "0.4.6", "run", 3000);
             // The old build already runs when the update begins, and a wait of 0 seconds makes
             // waitAppExit give up. The single report line comes from this child, since a timeout
             // starts nothing.
             Child::start(o.appExe, {}, f.appDir.string());
             o.waitSec = 0;
         },
         1,
         "错误: 等待主程序退出超时",
         {},
         Dir::Unchanged,
         "0.4.6 started\n"},
        {"backup fails",
         [](UpdaterFixture &f, Options &, Environment &env) {
             f.makeRelease("0.4.7", "run");
             env.robocopy = f.standIn("robocopy-8", "behaviour=quit\ncode=8").string();
         },
         1,
         "错误: 备份失败: robocopy exit status 8",
         {},
         Dir::Unchanged,
         "robocopy-8 started\n0.4.6 started\n"},
        {"copy tool missing",
         [](UpdaterFixture &f, Options &, Environment &env) {
             f.makeRelease("0.4.7", "run");
             // Here the tool cannot be started at all; this must end like a failed copy, with the
             // old build started again.
             env.robocopy = (f.root / "no-robocopy").string();
         },
         1,
         "错误: 备份失败: exec: ",
         {},
         Dir::Unchanged,
         "0.4.6 started\n"},
        {"installer fails",
         [](UpdaterFixture &f, Options &, Environment &) {
             Payload p = f.makeRelease("0.4.7", "run");
             standInInstaller(f, p, "setup-4", "behaviour=quit\ncode=4");
         },
         1,
         "错误: 安装器返回错误",
         {"安装失败: exit status 4"},
         Dir::Unchanged,
         "setup-4 started\n0.4.6 started\n"},
        {"program gone after install",
         [](UpdaterFixture &f, Options &, Environment &) {
             Payload p = f.makeRelease("0.4.7", "run");
             standInInstaller(f, p, "setup-breaks", "behaviour=break-install\nremove=" + kAppFile);
         },
         1,
         "错误: 安装后找不到主程序，已回滚",
         {},
         Dir::Unchanged,
         "setup-breaks started\n0.4.6 started\n"},
        {"rollback fails",
         [](UpdaterFixture &f, Options &, Environment &) {
             // The installer removes the program and the backup it would be restored from.
             Payload p = f.makeRelease("0.4.7", "run");
             // The second path climbs out of the install directory to the backup folder. Robocopy
             // then has no source and ends with 16, which rollback logs before the run fails.
             standInInstaller(f, p, "setup-breaks",
                              "behaviour=break-install\nremove=" + kAppFile + ";../work/backup");
         },
         1,
         "错误: 安装后找不到主程序，回滚失败",
         {"回滚失败: robocopy exit status 16"},
         Dir::Broken,
         "setup-breaks started\n"},
        {"new build crashes",
         [](UpdaterFixture &f, Options &, Environment &) { f.makeRelease("0.4.7", "crash"); },
         1,
         "错误: 新版本启动失败，已回滚",
         {"新版本启动异常，回滚: exit status 3"},
         Dir::Unchanged,
         "0.4.7 started\n0.4.6 started\n"},
        {"new build quits at once",
         [](UpdaterFixture &f, Options &, Environment &) { f.makeRelease("0.4.7", "quit"); },
         1,
         "错误: 新版本启动失败，已回滚",
         {"新版本启动异常，回滚: 主程序提前退出"},
         Dir::Unchanged,
         "0.4.7 started\n0.4.6 started\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row gives it an empty log and report, which the exact comparisons
        // below rely on.
        UpdaterFixture f;
        Options o = f.options();
        Environment env = f.environment();
        std::ostringstream out;
        env.out = &out;
        c.setup(f, o, env);
        o.installer = f.installer.string(); // the release made by the set-up
        // Taken after the set-up, so files that a case itself writes into the install directory
        // count as the starting state.
        const auto before = snapshot(f.appDir);

        EXPECT_EQ(runUpdate(o, env), c.code);
        const std::string log = f.log();
        EXPECT_EQ(lastLogLine(log).substr(0, c.lastLine.size()), c.lastLine) << log;
        EXPECT_EQ(out.str(), log); // every line goes to standard output too
        // The version is spelled out here, so a change of kUpdaterVersion must be made in this
        // line as well.
        EXPECT_NE(log.find("wexa-updater 1.0.0 启动 (pid=4242)"), std::string::npos);
        for (const std::string &line : c.alsoLogged)
            EXPECT_NE(log.find(line), std::string::npos) << line;

        if (!c.report.empty()) {
            EXPECT_TRUE(waitFor([&] { return f.report() == c.report; })) << f.report();
        }
        if (c.dir == Dir::Unchanged) {
            EXPECT_EQ(snapshot(f.appDir), before);
        } else if (c.dir == Dir::Installed) {
            EXPECT_EQ(readAll(f.appDir / "data" / "app.txt"), "library 0.4.7\n");
            EXPECT_NE(readAll(f.appDir / "fixture.txt").find("version=0.4.7"), std::string::npos);
            // A successful run deletes the installer it was given.
            EXPECT_FALSE(fs::exists(f.installer));
        }
        if (c.report.empty()) {
            EXPECT_EQ(f.report(), "");
        }
    }
}

TEST(UpdaterRun, RequiredOptionsAndWorkDirectory)
{
    UpdaterFixture f;
    std::ostringstream err;
    Environment env = f.environment();
    env.err = &err;
    Options o = f.options();
    // One empty required option is enough for exit code 2, and the message lists all five
    // whichever is missing.
    o.appExe.clear();
    EXPECT_EQ(runUpdate(o, env), 2);
    EXPECT_EQ(err.str(), "缺少必要参数（installer/manifest/app-dir/app-exe/work-dir）\n");

    err.str("");
    writeAll(f.root / "plain-file", "x");
    o = f.options();
    // Any non-empty path will do: it gets past the check for required options, and the run ends
    // before the installer is opened.
    o.installer = (f.root / "setup.exe").string();
    // A directory cannot be created below a plain file, so create_directories fails. The log would
    // lie in that directory, so the reason can only go to the error stream.
    o.workDir = (f.root / "plain-file" / "work").string();
    EXPECT_EQ(runUpdate(o, env), 2);
    EXPECT_EQ(err.str().rfind("创建工作目录失败: ", 0), 0u) << err.str();
    EXPECT_FALSE(fs::exists(f.work / "updater.log"));
}

TEST(UpdaterRun, SuccessKeepsTheTwoNewestBackups)
{
    UpdaterFixture f;
    f.makeRelease("0.4.7", "run");
    const auto now = fs::file_time_type::clock::now();
    for (int i = 1; i <= 4; ++i) {
        const fs::path old = f.work / "backup" / ("2026010" + std::to_string(i) + "-120000");
        writeAll(old / kAppFile, "old");
        // Set after the file is written, since adding a file changes the directory's time. Folder
        // 1 becomes 9 days old and folder 4 becomes 6, so folder 4 is the newest of the planted
        // ones.
        setWriteTime(old, now - std::chrono::hours(24 * (10 - i)));
    }
    std::ostringstream out;
    Environment env = f.environment();
    env.out = &out;
    ASSERT_EQ(runUpdate(f.options(), env), 0) << f.log();
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(f.work / "backup"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Five backups exist once the run has made its own; pruning leaves that one and folder 4.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], "20260104-120000");
    // Only the first nine characters, the date and its dash, are really compared; the time of day
    // is taken from the name itself.
    EXPECT_EQ(left[1], backupStamp(std::chrono::system_clock::now()).substr(0, 9) +
                           left[1].substr(9)); // this run's, named by today's date
    // The backup is a full copy of the old build.
    EXPECT_EQ(readAll(f.work / "backup" / left[1] / "data" / "app.txt"), "old library\n");
    // Empty directories must be copied too, or a rollback would not give back the same tree.
    EXPECT_TRUE(fs::is_directory(f.work / "backup" / left[1] / "empty"));
}

TEST(UpdaterRun, CopyToolExitCodesAndVersions)
{
    UpdaterFixture f;
    const std::string tool = toolPath("robocopy");
    const fs::path copy = f.root / "copy";
    EXPECT_NO_THROW(robocopy(tool, f.appDir.string(), copy.string(), false)); // exit 1
    EXPECT_EQ(snapshot(copy), snapshot(f.appDir));
    EXPECT_EQ(runAndWait(tool, {f.appDir.string(), copy.string(), "/E"}), 0); // nothing new
    writeAll(copy / "extra.txt", "x");
    // The extra file in the target gives code 2. /E leaves it there, so the /MIR call below meets
    // it again, also returns 2 and deletes it, which the snapshot shows.
    EXPECT_EQ(runAndWait(tool, {f.appDir.string(), copy.string(), "/E"}), 2);
    EXPECT_EQ(runAndWait(tool, {f.appDir.string(), copy.string(), "/MIR"}), 2);
    EXPECT_EQ(snapshot(copy), snapshot(f.appDir));
    EXPECT_EQ(runAndWait(tool, {f.appDir.string(), copy.string(), "/BOGUS"}), 16);
    EXPECT_THROW(robocopy(tool, (f.root / "none").string(), copy.string(), false), Error);

    // Parts compare as numbers: 10 is above 6, although as text "10" sorts before "6".
    EXPECT_TRUE(versionNewer("0.4.10", "0.4.6"));
    EXPECT_TRUE(versionNewer("v0.4.7", "0.4.6"));
    // A suffix or a fourth part gives false even where the leading numbers are higher, so run
    // refuses such a release.
    EXPECT_FALSE(versionNewer("0.4.7-beta", "0.4.6"));
    EXPECT_FALSE(versionNewer("0.4.6.1", "0.4.6"));
}

} // namespace
