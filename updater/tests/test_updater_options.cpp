// The updater's command line as a table: values, forms, help, errors and exit codes.
#include "options.h"
#include "run_update.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace wexa::updater;

namespace
{

// Runs each argument list through parseOptions alone, so no case touches files or starts a
// program.
TEST(UpdaterOptions, ParsesEveryForm)
{
    using Kind = ParseResult::Kind;
    // One dash and two are equal, and a value follows "=" or is the next argument; a flag given
    // twice keeps the last value. In "--pid 3 extra --wait x" parsing ends at "extra", so pid is
    // 3, waitSec keeps its default of 120 and the bad "x" is not reported.
    const struct {
        std::vector<std::string> args;
        Kind kind;
        std::string error;
        // Filled by position: pid, installer, manifest, appDir, appExe, workDir, waitSec,
        // verifyOnly. A field moved in Options shifts these values.
        Options expected;
    } cases[] = {
        {{}, Kind::Run, "", {}},
        {{"--pid", "12", "-installer=/a b.exe", "--manifest=m.json", "-app-dir", "C:\\W",
          "--app-exe", "C:\\W\\wexa_app.exe", "--work-dir", "w", "--wait=5"},
         Kind::Run,
         "",
         {12, "/a b.exe", "m.json", "C:\\W", "C:\\W\\wexa_app.exe", "w", 5, false}},
        {{"--verify-only"}, Kind::Run, "", {0, "", "", "", "", "", 120, true}},
        {{"--verify-only=true", "-verify-only=false"}, Kind::Run, "", {}},
        // Parsing stops at the first argument that is not an option.
        {{"--pid", "3", "extra", "--wait", "x"},
         Kind::Run,
         "",
         {3, "", "", "", "", "", 120, false}},
        {{"--installer", "a", "--", "--pid", "x"},
         Kind::Run,
         "",
         {0, "a", "", "", "", "", 120, false}},
        {{"-h"}, Kind::Help, "", {}},
        {{"--pid", "1", "--help"}, Kind::Help, "", {}},
        {{"--color"}, Kind::Error, "flag provided but not defined: -color", {}},
        {{"--pid", "abc"}, Kind::Error, "invalid value \"abc\" for flag -pid", {}},
        {{"--wait=1.5"}, Kind::Error, "invalid value \"1.5\" for flag -wait", {}},
        {{"--verify-only=maybe"},
         Kind::Error,
         "invalid boolean value \"maybe\" for -verify-only",
         {}},
        {{"--installer"}, Kind::Error, "flag needs an argument: -installer", {}},
        {{"---pid", "1"}, Kind::Error, "bad flag syntax: ---pid", {}},
    };
    for (const auto &c : cases) {
        // front() on an empty vector is undefined, so the case without arguments gets a name of
        // its own.
        const std::string name = c.args.empty() ? "(none)" : c.args.front();
        const ParseResult r = parseOptions(c.args);
        EXPECT_EQ(r.kind, c.kind) << name;
        EXPECT_EQ(r.error, c.error) << name;
        // For help and errors the kind and the message are the whole result; the options are not
        // compared.
        if (c.kind != Kind::Run)
            continue;
        const Options &o = r.options;
        const Options &e = c.expected;
        EXPECT_EQ(o.pid, e.pid) << name;
        EXPECT_EQ(o.installer, e.installer) << name;
        EXPECT_EQ(o.manifest, e.manifest) << name;
        EXPECT_EQ(o.appDir, e.appDir) << name;
        EXPECT_EQ(o.appExe, e.appExe) << name;
        EXPECT_EQ(o.workDir, e.workDir) << name;
        EXPECT_EQ(o.waitSec, e.waitSec) << name;
        EXPECT_EQ(o.verifyOnly, e.verifyOnly) << name;
    }
}

// Goes through updaterMain, so it covers the step from a parse result to the printed text and the
// exit code.
TEST(UpdaterOptions, UsageAndExitCodes)
{
    const struct {
        std::vector<std::string> args;
        int code;
        std::string firstLine;
    } cases[] = {
        {{"--help"}, 0, "Usage of wexa-updater:"},
        {{"--nope"}, 2, "flag provided but not defined: -nope"},
        {{"--pid", "x"}, 2, "invalid value \"x\" for flag -pid"},
        {{"--installer", "a"}, 2, "缺少必要参数（installer/manifest/app-dir/app-exe/work-dir）"},
    };
    for (const auto &c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        Environment env;
        env.out = &out;
        env.err = &err;
        // "--installer a" parses well and only fails in run, which checks the required options
        // before it creates a directory or starts anything.
        EXPECT_EQ(updaterMain("wexa-updater", c.args, env), c.code) << c.args.front();
        const std::string text = err.str();
        EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine) << c.args.front();
        EXPECT_TRUE(out.str().empty()) << c.args.front();
        // Help and parse errors print the usage after their first line. The missing-options
        // message comes from run and stands alone, so there none of the option descriptions may
        // appear.
        const bool listed = c.code == 0 || c.firstLine.rfind("缺少", 0) != 0;
        for (const char *usage :
             {"主程序进程号（等待其退出）", "已下载的新版安装包路径", "已下载的更新清单 JSON 路径",
              "当前安装目录", "主程序 exe 路径", "更新工作目录（日志/备份）",
              "等待主程序退出的最长秒数", "只校验清单与安装包后退出（发布自检用）"}) {
            EXPECT_EQ(text.find(usage) != std::string::npos, listed) << usage;
        }
    }
}

} // namespace
