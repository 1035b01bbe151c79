/*
 * Turns the command line into a CliArgs, or throws a UsageError that says in one line why it
 * cannot run. parseArgs() walks the arguments once, sorting them into options and positional
 * words, with takeValue() moving the index on when an option's value is a separate word. The first
 * positional word is the command, and the number of the others is checked against the table in
 * commands(). Later code relies on that check when it indexes the arguments.
 */
#include "cli_args.h"

#include <QHash>

namespace wexa::cli
{

namespace
{

// Limits for the number of arguments after the command name, both inclusive.
struct Arity {
    int min;
    int max; // -1: no limit
};

const QHash<QString, Arity> &commands()
{
    // The table is built on the first call and returned by reference. parseArgs() calls commands()
    // twice to compare an iterator with the end, which is valid only because both calls give the
    // same object.
    static const QHash<QString, Arity> table = {
        {"register", {2, 3}}, {"login", {1, 2}},         {"logout", {0, 0}},
        {"whoami", {0, 0}},   {"chats", {0, 0}},         {"history", {1, 2}},
        {"send", {2, 2}},     {"send-file", {2, 2}},     {"recall", {2, 2}},
        {"friends", {0, 0}},  {"add-friend", {1, 2}},    {"requests", {0, 0}},
        {"accept", {1, 1}},   {"create-group", {2, -1}}, {"watch", {0, 0}},
    };
    return table;
}

QString takeValue(const QStringList &arguments, qsizetype &i, const QString &option)
{
    const QString &arg = arguments[i];
    // Only the first "=" separates: "--data-dir=a=b" gives "a=b", and "--data-dir=" gives an empty
    // value, not the next argument.
    const qsizetype eq = arg.indexOf(u'=');
    if (eq >= 0)
        return arg.mid(eq + 1);
    if (i + 1 >= arguments.size())
        throw UsageError(("option " + option + " needs a value").toStdString());
    // i is the caller's loop index. Advancing it keeps the value from being read again as a
    // positional word or an option.
    return arguments[++i];
}

} // namespace

CliArgs parseArgs(const QStringList &arguments)
{
    CliArgs out;
    QStringList positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        // The size test singles out a bare "--", which ends the options once. After it everything
        // is positional, a second "--" included, so a message text may start with dashes.
        if (optionsEnded || !arg.startsWith(u"--") || arg.size() == 2) {
            if (arg == u"--" && !optionsEnded) {
                optionsEnded = true;
                continue;
            }
            positional.append(arg);
            continue;
        }
        const QString name = arg.section(u'=', 0, 0);
        if (name == u"--json")
            out.json = true;
        else if (name == u"--help")
            out.help = true;
        else if (name == u"--data-dir")
            out.dataDir = takeValue(arguments, i, name);
        else if (name == u"--base-url")
            out.baseUrl = takeValue(arguments, i, name);
        else
            throw UsageError(("unknown option " + name).toStdString());
    }
    // Help is answered before the command is checked, so "--help" works alone; the command may
    // then be empty. An unknown option has already thrown by this point.
    if (out.help)
        return out;
    if (positional.isEmpty())
        throw UsageError("no command given");
    out.command = positional.takeFirst();
    out.args = positional;
    const auto arity = commands().constFind(out.command);
    if (arity == commands().constEnd())
        throw UsageError(("unknown command " + out.command).toStdString());
    const auto count = out.args.size();
    // With {1, 2}, "history" takes one or two arguments. With {2, -1}, "create-group" needs a name
    // and one member, and the upper test is skipped.
    if (count < arity->min || (arity->max >= 0 && count > arity->max))
        throw UsageError(("wrong number of arguments for " + out.command).toStdString());
    // An empty path would otherwise resolve to the current directory, since QDir reads it as ".".
    if (out.dataDir && out.dataDir->isEmpty())
        throw UsageError("--data-dir is empty");
    return out;
}

QString usageText()
{
    // The list is written by hand and has to be kept in step with commands() and with the branches
    // in CliApp::_dispatch().
    return QStringLiteral(
        "usage: wexa-cli [--json] [--data-dir DIR] [--base-url URL] COMMAND [ARGS]\n"
        "\n"
        "  register PHONE PASSWORD [CODE]  register (asks for an SMS code when none is given)\n"
        "  login ACCOUNT [PASSWORD]        sign in (the password is read from stdin if omitted)\n"
        "  logout                          sign out and forget the stored session\n"
        "  whoami                          the signed-in user\n"
        "  chats                           conversations, newest first\n"
        "  history CONV [COUNT]            the newest messages of a conversation\n"
        "  send CONV TEXT                  send a text message\n"
        "  send-file CONV PATH             send a file\n"
        "  recall CONV MSGID               recall one of your messages\n"
        "  friends                         your friends\n"
        "  add-friend WEXANO [MESSAGE]     send a friend request\n"
        "  requests                        friend requests addressed to you\n"
        "  accept ID                       accept a friend request\n"
        "  create-group NAME WEXANO...     create a group with these members\n"
        "  watch                           print incoming messages and events until stopped\n"
        "\n"
        "CONV is a conversation id, or @WEXANO for the direct conversation with that user.\n"
        "--data-dir keeps the session and the local store in DIR (default: the user's data\n"
        "directory); --base-url selects the service (default: WEXA_BASE_URL or built in).\n"
        "Exit code 0 on success, 1 on failure, 2 on a usage error.\n");
}

} // namespace wexa::cli
