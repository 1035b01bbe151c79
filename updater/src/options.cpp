/*
 * Parses the updater's command line into Options and prints its help text, both driven by one
 * table of option definitions. parseOptions walks the arguments from left to right, looks each
 * name up in the table, converts the value by its type and stores it in the matching field. The
 * first error or help request ends the walk, and the outcome is returned as a ParseResult instead
 * of being thrown.
 */
#include "options.h"

#include <charconv>
#include <optional>

namespace wexa::updater
{

namespace
{

enum class Type { Int, Text, Flag };

struct OptionDef {
    const char *name;
    Type type;
    // Shown in the help text only. The defaults that take effect are the initialisers in Options,
    // so a change has to be made in both places.
    const char *fallback;
    const char *usage;
};

constexpr OptionDef kOptionDefs[] = {
    {"pid", Type::Int, "0", "主程序进程号（等待其退出）"},
    {"installer", Type::Text, "", "已下载的新版安装包路径"},
    {"manifest", Type::Text, "", "已下载的更新清单 JSON 路径"},
    {"app-dir", Type::Text, "", "当前安装目录"},
    {"app-exe", Type::Text, "", "主程序 exe 路径"},
    {"work-dir", Type::Text, "", "更新工作目录（日志/备份）"},
    {"wait", Type::Int, "120", "等待主程序退出的最长秒数"},
    {"verify-only", Type::Flag, "false", "只校验清单与安装包后退出（发布自检用）"},
};

const OptionDef *optionDefOf(const std::string &name)
{
    for (const OptionDef &def : kOptionDefs) {
        if (name == def.name)
            return &def;
    }
    return nullptr;
}

// The whole text must be a number: an empty value, "12x" and an overflow give nullopt. The plus
// sign is skipped because from_chars does not accept it.
std::optional<std::int64_t> intOf(const std::string &text)
{
    std::int64_t value = 0;
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || begin == end)
        return std::nullopt;
    return value;
}

std::optional<bool> flagOf(const std::string &text)
{
    if (text == "true" || text == "1" || text == "t" || text == "T" || text == "TRUE" ||
        text == "True")
        return true;
    if (text == "false" || text == "0" || text == "f" || text == "F" || text == "FALSE" ||
        text == "False")
        return false;
    return std::nullopt;
}

ParseResult failure(std::string error)
{
    ParseResult result;
    result.kind = ParseResult::Kind::Error;
    result.error = std::move(error);
    return result;
}

} // namespace

ParseResult parseOptions(const std::vector<std::string> &args)
{
    ParseResult result;
    Options &o = result.options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A plain word or a lone "-" ends parsing without an error; the arguments after it are not
        // looked at.
        if (arg.size() < 2 || arg[0] != '-')
            break;
        size_t dashes = arg[1] == '-' ? 2 : 1;
        if (dashes == 2 && arg.size() == 2)
            break; // "--" ends the options
        std::string name = arg.substr(dashes);
        // Refuses "---x" and "-=5", whose names would start with "-" or "=".
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return failure("bad flag syntax: " + arg);
        std::optional<std::string> value;
        // Split at the first "=": "-app-dir=a=b" gives the value "a=b". "-wait=" has an empty
        // value, which differs from having none, and fails as an invalid number.
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (name == "h" || name == "help") {
            result.kind = ParseResult::Kind::Help;
            return result;
        }
        const OptionDef *def = optionDefOf(name);
        if (!def)
            return failure("flag provided but not defined: -" + name);
        if (def->type == Type::Flag) {
            // The next argument is not consumed: "-verify-only false" sets the flag and parsing
            // then stops at "false". A failure implies that value is set, since the substitute
            // "true" converts.
            const auto flag = flagOf(value.value_or("true"));
            if (!flag)
                return failure("invalid boolean value \"" + *value + "\" for -" + name);
            // Stored without looking at the name, as the table holds a single Flag; a second one
            // needs a branch here.
            o.verifyOnly = *flag;
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size())
                return failure("flag needs an argument: -" + name);
            // Taken even if it starts with a dash: "-pid -wait" fails with "-wait" as an invalid
            // value.
            value = args[++i];
        }
        if (def->type == Type::Int) {
            const auto number = intOf(*value);
            if (!number)
                return failure("invalid value \"" + *value + "\" for flag -" + name);
            (name == "pid" ? o.pid : o.waitSec) = *number;
            continue;
        }
        // The table lookup has already refused unknown names, so the last else can only be
        // work-dir. A new Text option needs its own branch, or its value would end up there.
        if (name == "installer")
            o.installer = *value;
        else if (name == "manifest")
            o.manifest = *value;
        else if (name == "app-dir")
            o.appDir = *value;
        else if (name == "app-exe")
            o.appExe = *value;
        else
            o.workDir = *value;
    }
    return result;
}

std::string usageText(const std::string &program)
{
    std::string text = "Usage of " + program + ":\n";
    for (const OptionDef &def : kOptionDefs) {
        text += "  -";
        text += def.name;
        if (def.type == Type::Int)
            text += " int";
        else if (def.type == Type::Text)
            text += " string";
        text += "\n    \t";
        text += def.usage;
        // A zero default is not worth showing: wait prints "(default 120)", pid nothing.
        if (def.type == Type::Int && std::string(def.fallback) != "0")
            text += std::string(" (default ") + def.fallback + ")";
        text += "\n";
    }
    return text;
}

} // namespace wexa::updater
