/*
 * Derives the texts, sizes, icons and marks of a bubble from stored values, without keeping state
 * between calls. contentValuesOf() reads the content JSON into plain values, which are what the
 * duration, name and size functions take. Bad or missing input gives a default or a fixed text
 * instead of an error, so a malformed message can still be shown.
 */
#include "bubble_rules.h"

#include "format.h"
#include "json_read.h"
#include "ui/time_format.h"

#include <algorithm>
#include <cmath>

namespace wexa::bubble
{

InnerView innerViewOf(int type)
{
    switch (type) {
    case kImageMessage:
        return InnerView::image;
    case kVoiceMessage:
        return InnerView::voice;
    case kFileMessage:
        return InnerView::file;
    case kVideoMessage:
        return InnerView::video;
    default:
        return InnerView::text;
    }
}

ContentValues contentValuesOf(const QString &content)
{
    ContentValues values;
    const auto parsed = json::parse(content.toUtf8());
    if (!parsed || !parsed->is_object())
        return values;
    // A member of another type than string counts as missing.
    const auto text = [&](const char *key) -> std::optional<QString> {
        const auto it = parsed->find(key);
        if (it == parsed->end() || !it->is_string())
            return std::nullopt;
        return json::toQString(it->get<std::string>());
    };
    const auto number = [&](const char *key) -> qint64 {
        const auto it = parsed->find(key);
        if (it == parsed->end())
            return 0;
        return json::intOf(*it).value_or(0);
    };
    // A missing file_id becomes "", while name keeps the difference between missing and empty:
    // fileNameText() puts its fallback only in place of a missing one.
    values.fileId = text("file_id").value_or(QString());
    values.durationMs = number("duration");
    values.name = text("name");
    values.size = number("size");
    return values;
}

qint64 roundedSeconds(qint64 durationMs)
{
    // 1499 ms gives 1, 1500 ms gives 2 and 400 ms gives 0.
    return std::llround(double(durationMs) / 1000.0);
}

int voiceSeconds(qint64 durationMs)
{
    // Clamped while still 64 bits wide, so a huge duration cannot overflow the int. A note of 200
    // ms rounds to 0 and is raised to 1.
    return int(std::clamp<qint64>(roundedSeconds(durationMs), 1, 600));
}

int voiceWidth(qint64 durationMs)
{
    // 10 seconds give 130; from 30 seconds on the width stays at 210.
    return 90 + 4 * std::min(voiceSeconds(durationMs), 30);
}

QString voiceLabel(qint64 durationMs)
{
    return QString::number(voiceSeconds(durationMs)) + QStringLiteral("''");
}

QString videoLabel(qint64 durationMs)
{
    const qint64 seconds = roundedSeconds(durationMs);
    if (seconds < 1)
        return {};
    // 75400 ms rounds to 75 and shows "01:15". Minutes do not roll over into hours, so 3600
    // seconds show "60:00".
    return _two(int(seconds / 60)) + QLatin1Char(':') + _two(int(seconds % 60));
}

FileIcon fileIconOf(const QString &name)
{
    const QString lower = name.toLower();
    // Compares the end of the lower-cased name, dot included. ".docx" therefore needs its own
    // entry, as it does not end with ".doc".
    const auto endsWith = [&](std::initializer_list<const char *> suffixes) {
        return std::any_of(suffixes.begin(), suffixes.end(), [&](const char *suffix) {
            return lower.endsWith(QLatin1String(suffix));
        });
    };
    if (endsWith({".pdf"}))
        return FileIcon::pdf;
    if (endsWith({".zip", ".rar", ".7z"}))
        return FileIcon::archive;
    if (endsWith({".doc", ".docx"}))
        return FileIcon::document;
    if (endsWith({".xls", ".xlsx"}))
        return FileIcon::table;
    return FileIcon::generic;
}

std::optional<QString> openSuffixOf(const std::optional<QString> &name)
{
    // The two empty answers differ: "" means open without an extension, no value means do not
    // open.
    if (!name)
        return QString();
    const qsizetype dot = name->lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    const QString suffix = name->mid(dot + 1).toLower();
    // "Report.PDF" yields "pdf". A suffix with a space, a path separator or a non-ASCII letter is
    // dropped, and so is the empty one of "name.".
    const bool plain = !suffix.isEmpty() && suffix.size() <= 10 &&
                       std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
                           return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
                       });
    if (!plain)
        return QString();
    static const QStringList runsCode{
        "exe",     "com", "bat",  "cmd",         "scr",     "pif",  "msi",  "msp", "mst",
        "cpl",     "hta", "jar",  "js",          "jse",     "vbs",  "vbe",  "vb",  "wsf",
        "wsh",     "wsc", "ps1",  "psm1",        "psd1",    "reg",  "lnk",  "url", "inf",
        "msc",     "scf", "sct",  "application", "gadget",  "appx", "msix", "dll", "sys",
        "desktop", "sh",  "bash", "zsh",         "csh",     "ksh",  "run",  "bin", "appimage",
        "py",      "pyw", "pl",   "rb",          "command", "deb",  "rpm"};
    // An exact match on the lower-cased suffix, so "Setup.EXE" is found as "exe" and gets no
    // value.
    if (runsCode.contains(suffix))
        return std::nullopt;
    return suffix;
}

QString fileNameText(const ContentValues &values)
{
    return values.name.value_or(QStringLiteral("文件"));
}

QString fileSizeText(qint64 size)
{
    // Also covers content without a size, which contentValuesOf() reports as 0.
    return size < 1 ? QStringLiteral("附件") : formatBytes(size);
}

QString recalledLine(bool mine, const std::optional<QString> &senderLabel)
{
    if (mine)
        return QStringLiteral("你撤回了一条消息");
    return senderLabel.value_or(QStringLiteral("对方")) + QStringLiteral("撤回了一条消息");
}

QString quoteText(const std::optional<db::Message> &quoted,
                  const std::function<QString(const QString &userId)> &memberName)
{
    // Returns before memberName is called, since there is no sender to look up.
    if (!quoted)
        return QStringLiteral("引用的消息不可见");
    return memberName(quoted->senderId) + QStringLiteral("：") +
           previewOf(quoted->type, quoted->content);
}

QString timeLabel(const db::Message &message)
{
    return hhmm(message.serverTs.value_or(message.createdAt));
}

StatusMark statusMarkOf(const db::Message &message, bool mine)
{
    if (!mine)
        return StatusMark::none;
    if (message.status == QLatin1String("pending"))
        return StatusMark::pending;
    if (message.status == QLatin1String("failed"))
        return StatusMark::failed;
    // Any other status, for example that of a delivered message, shows no mark.
    return StatusMark::none;
}

} // namespace wexa::bubble
