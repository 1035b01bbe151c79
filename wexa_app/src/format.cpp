/*
 * Turns message data into display text and builds the JSON contents that messages carry. The
 * builders share small helpers that prefer a value from the upload's answer and fall back to what
 * the caller knows, and they all end in compactJson. In the other direction previewOf picks a
 * label by message type and leaves text and system messages to textOf, which reads the same "text"
 * key that textContent writes. The remaining functions derive content types, message ids and file
 * name checks from their arguments alone, apart from the clock and random source behind the ids.
 */
#include "format.h"

#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <chrono>
#include <cmath>

namespace wexa
{

// Units are steps of 1024 and the unit is chosen from the exact count before rounding: 1536 gives
// "1.5 KB", while 1048575 is still below the MB limit and gives "1024.0 KB". The MB case comes
// last and takes what the other tests leave.
QString formatBytes(qint64 n)
{
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    if (n < 1048576)
        return QString::number(double(n) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (n > 1073741823)
        return QString::number(double(n) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
    return QString::number(double(n) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

namespace
{

// The extension of the file name without its dot, in lower case; "" when there is none.
// A leading dot (".profile") marks a hidden file, not an extension.
QString extensionOf(const QString &path)
{
    // Directories are cut off first, so a dot in a folder name does not count. "a.tar.GZ" gives
    // "gz", and a name ending in a dot gives an empty extension.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toLower();
}

} // namespace

// Judges by the name only; the file is not opened and need not exist.
QString mimeForPath(const QString &path)
{
    static const QHash<QString, QString> table = {
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"txt", "text/plain"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},
        {"apk", "application/vnd.android.package-archive"},
    };
    return table.value(extensionOf(path), QStringLiteral("application/octet-stream"));
}

QString avatarContentType(const QString &path)
{
    const QString ext = extensionOf(path);
    if (ext == u"png")
        return QStringLiteral("image/png");
    if (ext == u"webp")
        return QStringLiteral("image/webp");
    if (ext == u"gif")
        return QStringLiteral("image/gif");
    // Also the answer for a name without any extension.
    return QStringLiteral("image/jpeg");
}

// "text" wins over "name", and a value that is not a string is passed over. {"text":"hi"} gives
// "hi" and {"name":"a.pdf"} gives "[文件] a.pdf". Content that does not parse, or parses to
// something other than an object such as 123, comes back as it was.
QString textOf(const QString &content)
{
    const auto parsed = json::parse(content.toUtf8());
    if (parsed && parsed->is_object()) {
        const auto text = parsed->find("text");
        if (text != parsed->end() && text->is_string())
            return json::toQString(text->get<std::string>());
        const auto name = parsed->find("name");
        if (name != parsed->end() && name->is_string())
            return QStringLiteral("[文件] ") + json::toQString(name->get<std::string>());
    }
    return content;
}

QString previewOf(int type, const QString &content, int state)
{
    // Tested before the type, so a recalled message of whatever kind shows none of its content.
    if (state == 1)
        return QStringLiteral("[已撤回的消息]");
    switch (type) {
    case kTextMessage:
    case kSystemMessage:
        return textOf(content);
    case kImageMessage:
        return QStringLiteral("[图片]");
    case kVoiceMessage:
        return QStringLiteral("[语音]");
    case kFileMessage:
        return QStringLiteral("[文件]");
    case kVideoMessage:
        return QStringLiteral("[视频]");
    // A type this code does not know shows its raw content.
    default:
        return content;
    }
}

QString voicePreview(qint64 durationMs)
{
    // Zero and negative durations get the label without a number. From 1 ms on the seconds are
    // rounded: 499 gives 0, 1499 gives 1 and 1500 gives 2.
    if (durationMs < 1)
        return QStringLiteral("[语音]");
    // llround rounds half away from zero.
    return QStringLiteral("语音 ") + QString::number(std::llround(double(durationMs) / 1000.0)) +
           QStringLiteral("''");
}

// The time part alone could repeat within one microsecond or after the clock is set back; the
// random part keeps such ids apart. It is padded with zeros to eight digits, so 0xBEEF is written
// as "0000beef".
QString newClientMsgId()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    const quint32 random = QRandomGenerator::system()->generate();
    return QStringLiteral("c") + QString::number(micros) +
           QStringLiteral("%1").arg(random, 8, 16, QLatin1Char('0'));
}

namespace
{

// Windows opens a device, not a file, for these names, whatever the extension and case.
bool isWindowsDeviceName(const QString &id)
{
    // Only the part before the first dot counts, so "con.tar.gz" is recognised as CON.
    const QString stem = id.section(QLatin1Char('.'), 0, 0).toUpper();
    static const QStringList kDevices = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                         QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (kDevices.contains(stem))
        return true;
    // The length is tested first, which makes reading stem[3] valid. It also lets "COM10" through,
    // as only a single digit makes a device name here.
    return stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT")) &&
           stem[3].isDigit();
}

} // namespace

bool isPlainFileName(const QString &id)
{
    // Windows drops a trailing dot, so "a." would name the file "a".
    if (id.isEmpty() || id.endsWith(QLatin1Char('.')))
        return false;
    // Compares code units with ASCII ranges, not with QChar's letter tests, which would accept
    // letters of other scripts. Path separators, colons and spaces fail here as well. A leading
    // dot or a double dot inside the name, as in "a..b", passes.
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '-' || u == '_' || u == '.';
        if (!ok)
            return false;
    }
    // Comes last, so only ASCII text reaches the upper-casing and digit tests.
    return !isWindowsDeviceName(id);
}

QString compactJson(const Json &value)
{
    // The indent of -1 puts everything on one line, and the false leaves non-ASCII characters as
    // UTF-8 without escapes. With the replace handler invalid UTF-8 becomes the replacement
    // character; the default handler would throw.
    return json::toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString textContent(const QString &text)
{
    Json content = Json::object();
    content["text"] = json::toStd(text);
    return compactJson(content);
}

namespace
{

// The id is passed on with whatever JSON type it has. A missing id becomes an explicit null, so
// "file_id" is present in each content built with this helper.
Json fileIdOf(const Json &upload)
{
    const auto id = upload.find("id");
    if (id == upload.end() || id->is_null())
        return nullptr;
    return *id;
}

// The size in the answer wins over the local one, which counts only when the answer has no number
// there.
Json sizeOf(const Json &upload, qint64 localSize)
{
    const auto size = upload.find("size");
    if (size != upload.end() && size->is_number())
        return *size;
    return localSize;
}

Json mimeOf(const Json &upload, const QString &mime)
{
    const auto answer = upload.find("mime");
    if (answer != upload.end() && answer->is_string())
        return *answer;
    return json::toStd(mime);
}

Json durationOf(const Json &upload, qint64 uploaded)
{
    const auto duration = upload.find("duration");
    if (duration != upload.end() && duration->is_number()) {
        // A number that intOf cannot turn into an integer falls through to the caller's duration.
        if (const auto ms = json::intOf(*duration))
            return *ms;
    }
    return uploaded;
}

} // namespace

QString imageContent(const Json &upload, qint64 localSize, const QString &mime)
{
    Json content = Json::object();
    content["file_id"] = fileIdOf(upload);
    content["size"] = sizeOf(upload, localSize);
    content["mime"] = mimeOf(upload, mime);
    return compactJson(content);
}

// The recorded length stands in when the answer has no usable duration.
QString voiceContent(const Json &upload, qint64 localSize, const QString &mime, qint64 durationMs)
{
    Json content = Json::object();
    content["file_id"] = fileIdOf(upload);
    content["duration"] = durationOf(upload, durationMs);
    content["mime"] = mimeOf(upload, mime);
    content["size"] = sizeOf(upload, localSize);
    return compactJson(content);
}

QString videoContent(const Json &upload, qint64 localSize, const QString &mime)
{
    Json content = Json::object();
    content["file_id"] = fileIdOf(upload);
    // The caller passes no length for a video, so 0 is written when the answer has none.
    content["duration"] = durationOf(upload, 0);
    content["mime"] = mimeOf(upload, mime);
    content["size"] = sizeOf(upload, localSize);
    return compactJson(content);
}

QString fileContent(const Json &upload, qint64 localSize, const QString &mime, const QString &name)
{
    Json content = Json::object();
    content["file_id"] = fileIdOf(upload);
    content["size"] = sizeOf(upload, localSize);
    content["mime"] = mimeOf(upload, mime);
    // The name comes from the caller even if the answer carries one; textOf shows it after "[文件]
    // ".
    content["name"] = json::toStd(name);
    return compactJson(content);
}

} // namespace wexa
