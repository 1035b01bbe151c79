/*
 * Carries out one update of an installed program, from its command line to an exit code.
 * updaterMain parses the arguments and passes a valid set to runUpdate, which calls run and turns
 * a thrown Exit into the return value, so a step can end the run from any depth while destructors
 * still close the log. run keeps a fixed order: verify the manifest and installer, wait for the
 * program to end, back up, install, watch the new build, clean up. The install directory is only
 * read until the installer starts; a program missing after the install or failing its watch is
 * replaced from the backup.
 */
#include "run_update.h"

#include "file_io.h"
#include "install_steps.h"
#include "process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace wexa::updater
{

namespace fs = std::filesystem;

namespace
{

// Ends a run with its exit code.
struct Exit {
    int code;
};

// One run: its options, where it reports, and the open log.
class Context
{
public:
    Context(const Options &options, const Environment &env)
        : o(options), env(env), _out(env.out ? *env.out : std::cout)
    {
    }
    ~Context()
    {
        if (_log)
            std::fclose(_log);
    }
    // The object owns _log and closes it in its destructor, so a copy would close the same file
    // twice.
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    // Opens for appending, so earlier runs stay in the log. If opening fails, _log stays null and
    // logf writes only to the stream.
    void openLog()
    {
#ifdef _WIN32
        _log = _wfopen((pathOf(o.workDir) / "updater.log").c_str(), L"ab");
#else
        _log = std::fopen(utf8Of(pathOf(o.workDir) / "updater.log").c_str(), "ab");
#endif
    }

    void logf(const std::string &message)
    {
        const std::string line = logStamp(std::chrono::system_clock::now()) + " " + message + "\n";
        _out << line << std::flush;
        if (_log) {
            std::fwrite(line.data(), 1, line.size(), _log);
            std::fflush(_log);
        }
    }

    [[noreturn]] void fail(const std::string &message)
    {
        logf("错误: " + message);
        // Exit has no base class, so the catch (const Error &) handlers in run let it pass up to
        // runUpdate.
        throw Exit{1};
    }

    const Options &o;
    const Environment &env;

private:
    std::ostream &_out;
    std::FILE *_log = nullptr;
};

[[noreturn]] void plainFail(const Environment &env, const std::string &message)
{
    (env.err ? *env.err : std::cerr) << message << "\n" << std::flush;
    throw Exit{2};
}

// Puts the backup back; false (and the reason logged) when that failed.
bool rollback(Context &ctx, const std::string &backupDir)
{
    try {
        robocopy(ctx.env.robocopy, backupDir, ctx.o.appDir, true);
        return true;
    } catch (const Error &e) {
        ctx.logf(std::string("回滚失败: ") + e.what());
        return false;
    }
}

// Rolls back, starts the program and fails with what happened, saying whether the rollback
// worked.
[[noreturn]] void failRolledBack(Context &ctx, const std::string &backupDir,
                                 const std::string &what)
{
    // The rollback comes before launch so that the program started is the restored one; launch is
    // called even when the rollback failed.
    const bool restored = rollback(ctx, backupDir);
    launch(ctx.o.appExe);
    ctx.fail(what + (restored ? "，已回滚" : "，回滚失败"));
}

void run(const Options &o, const Environment &env)
{
    if (o.installer.empty() || o.manifest.empty() || o.appDir.empty() || o.appExe.empty() ||
        o.workDir.empty())
        plainFail(env, "缺少必要参数（installer/manifest/app-dir/app-exe/work-dir）");
    std::error_code ec;
    fs::create_directories(pathOf(o.workDir), ec);
    if (ec)
        plainFail(env, "创建工作目录失败: " + ec.message());

    Context ctx(o, env);
    ctx.openLog();
    ctx.logf(std::string("wexa-updater ") + kUpdaterVersion +
             " 启动 (pid=" + std::to_string(o.pid) + ")");

    // The app has ended to make way for this run: a refused update starts it again, so the
    // user is not left without it. A verify-only run has ended nothing.
    const auto refuse = [&](const std::string &message) {
        if (!o.verifyOnly)
            launch(o.appExe);
        ctx.fail(message);
    };
    Document doc;
    try {
        doc = verifyManifest(o.manifest, env.keys);
    } catch (const Error &e) {
        refuse(std::string("清单校验失败: ") + e.what());
    }
    try {
        verifyInstaller(o.installer, doc);
    } catch (const Error &e) {
        refuse(std::string("安装包校验失败: ") + e.what());
    }
    const Payload &p = doc.payload;
    // Compared only after verifyManifest has accepted the signature, which covers the version. An
    // equal version is refused too: 0.4.6 over an installed 0.4.6 ends here.
    if (!o.verifyOnly && !versionNewer(p.version, env.installedVersion))
        refuse("清单校验失败: 版本 " + p.version + " 不高于已安装的 " + env.installedVersion);
    ctx.logf("清单签名/哈希校验通过: " + p.version + " -> " + p.sha256);
    if (o.verifyOnly)
        throw Exit{0};

    // On a timeout the program has not ended, so unlike refuse this path does not start it again.
    if (!waitAppExit(o.appExe, std::chrono::seconds(o.waitSec), env.poll))
        ctx.fail("等待主程序退出超时");
    ctx.logf("主程序已退出，开始备份");

    const std::string backupDir =
        utf8Of(pathOf(o.workDir) / "backup" / backupStamp(std::chrono::system_clock::now()));
    try {
        robocopy(env.robocopy, o.appDir, backupDir, false);
    } catch (const Error &e) {
        // Nothing has been written to the install directory yet, so the old build can start as it
        // is.
        launch(o.appExe);
        ctx.fail(std::string("备份失败: ") + e.what());
    }
    ctx.logf("已备份到 " + backupDir);
    ctx.logf("静默安装: " + o.installer);

    const std::string installLog = utf8Of(pathOf(o.workDir) / "install.log");
    try {
        const int code = runAndWait(o.installer, {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                                  "/NOCANCEL", "/CLOSEAPPLICATIONS",
                                                  "/DIR=" + o.appDir, "/LOG=" + installLog});
        // A nonzero code becomes an Error, so a failing exit code and an error thrown by
        // runAndWait share one handler.
        if (code != 0)
            throw Error(exitText(code));
    } catch (const Error &e) {
        ctx.logf(std::string("安装失败: ") + e.what());
        launch(o.appExe);
        ctx.fail("安装器返回错误");
    }

    // An exit code of 0 does not prove that the program is there; from here on a failed check
    // restores the backup.
    if (!fs::exists(pathOf(o.appExe), ec))
        failRolledBack(ctx, backupDir, "安装后找不到主程序");
    ctx.logf("安装完成，启动新版本");
    try {
        launchAndWatch(o.appExe, env.watch);
    } catch (const Error &e) {
        ctx.logf(std::string("新版本启动异常，回滚: ") + e.what());
        failRolledBack(ctx, backupDir, "新版本启动失败");
    }
    ctx.logf("更新成功，版本 " + p.version);
    // The update is already in place, so a failed removal only lands in ec and does not change the
    // exit code.
    fs::remove(pathOf(o.installer), ec);
    pruneBackups(o.workDir);
}

} // namespace

Environment processEnvironment(bool testHooks)
{
    Environment env;
    if (testHooks) {
        // An unset or empty variable keeps the default; "250" gives 250 ms, and text without
        // leading digits gives 0.
        if (const char *watch = std::getenv("WEXA_UPDATER_WATCH_MS"); watch && *watch)
            env.watch = std::chrono::milliseconds(std::atoll(watch));
    }
    return env;
}

int runUpdate(const Options &options, const Environment &env)
{
    try {
        run(options, env);
    } catch (const Exit &exit) {
        return exit.code;
    }
    return 0;
}

int updaterMain(const std::string &program, const std::vector<std::string> &args,
                const Environment &env)
{
    const ParseResult parsed = parseOptions(args);
    std::ostream &err = env.err ? *env.err : std::cerr;
    switch (parsed.kind) {
    case ParseResult::Kind::Help:
        err << usageText(program) << std::flush;
        return 0;
    case ParseResult::Kind::Error:
        err << parsed.error << "\n" << usageText(program) << std::flush;
        return 2;
    case ParseResult::Kind::Run:
        break;
    }
    return runUpdate(parsed.options, env);
}

} // namespace wexa::updater
