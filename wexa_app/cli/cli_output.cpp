#include "cli_output.h"

#include <cstdio>

namespace wexa::cli
{

namespace
{

void writeLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

QString dump(const Json &value)
{
    return json::toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

void Output::result(const Json &value, const QString &text) const
{
    if (_json)
        writeLine(stdout, dump(value));
    else if (!text.isEmpty())
        writeLine(stdout, text);
}

void Output::event(const Json &value, const QString &text) const
{
    result(value, text);
}

void Output::error(const QString &message, int code) const
{
    // One line, whatever the server put into its message.
    QString line = message;
    line.replace(u'\n', u' ');
    if (_json) {
        Json value = Json::object();
        value["error"] = json::toStd(line);
        if (code != 0)
            value["code"] = code;
        writeLine(stderr, dump(value));
    } else {
        writeLine(stderr, QStringLiteral("wexa-cli: ") + line);
    }
}

void Output::note(const QString &text) const
{
    if (!_json)
        writeLine(stderr, text);
}

} // namespace wexa::cli
