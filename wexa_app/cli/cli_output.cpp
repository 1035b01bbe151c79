/*
 * Turns results, errors and notes into lines on stdout or stderr. Text goes through terminalLine
 * and JSON through terminalJson before writeLine, which writes its bytes unchanged, so escaping
 * has to come first. Both escapers walk UTF-16 units and share the same two character tests. The
 * mode flag given at construction decides which form a method prints, or whether it prints at all.
 */
#include "cli_output.h"

#include <cstdio>

namespace wexa::cli
{

namespace
{

// Flushing per line lets a reader on a pipe see each streamed event at once, since stdout is
// usually block buffered there.
void writeLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

bool isControl(char16_t c)
{
    // The upper range matters as much as ESC: U+009B is the single-character form of ESC [ and
    // starts the same terminal sequences.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Characters that reorder what a terminal shows (Trojan-source style), and the marks.
bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString hex(char16_t c, int width)
{
    // Zero padding keeps the escapes at a fixed length: 7 with width 2 gives 07, and 0x61C with
    // width 4 gives 061c.
    return QStringLiteral("%1").arg(uint(c), width, 16, QLatin1Char('0'));
}

} // namespace

QString terminalLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (isControl(c))
            out += QStringLiteral("\\x") + hex(c, 2);
        else if (isBidiControl(c))
            out += QStringLiteral("\\u") + hex(c, 4);
        else
            out += ch;
    }
    return out;
}

QString terminalJson(const Json &value)
{
    // The replace handler substitutes U+FFFD for invalid UTF-8, where the default one would throw.
    const QString text =
        json::toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    // Outside strings JSON is plain ASCII, so every such character sits inside a string,
    // where its \u escape stands for the same character.
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // JSON has no \x escape, so controls get the four-digit form here too.
        if (isControl(c) || isBidiControl(c))
            out += QStringLiteral("\\u") + hex(c, 4);
        else
            out += ch;
    }
    return out;
}

void Output::result(const Json &value, const QString &text) const
{
    if (_json)
        writeLine(stdout, terminalJson(value));
    else if (!text.isEmpty())
        writeLine(stdout, terminalLine(text));
}

void Output::result(const Json &value, const QStringList &lines, const QString &empty) const
{
    if (_json) {
        writeLine(stdout, terminalJson(value));
        return;
    }
    if (lines.isEmpty())
        writeLine(stdout, terminalLine(empty));
    for (const QString &line : lines)
        writeLine(stdout, terminalLine(line));
}

void Output::event(const Json &value, const QString &text) const
{
    result(value, text);
}

void Output::error(const QString &message, int code) const
{
    // One line, whatever the server put into its message.
    QString line = message;
    // Done before escaping, or a line break would show up as \x0a instead of a space.
    line.replace(u'\n', u' ');
    if (_json) {
        Json value = Json::object();
        value["error"] = json::toStd(line);
        if (code != 0)
            value["code"] = code;
        writeLine(stderr, terminalJson(value));
    } else {
        writeLine(stderr, QStringLiteral("wexa-cli: ") + terminalLine(line));
    }
}

void Output::note(const QString &text) const
{
    if (!_json)
        writeLine(stderr, terminalLine(text));
}

} // namespace wexa::cli
