#pragma once

#include "tables.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// What a message bubble shows, as plain functions of the stored row: the painting delegate
// and the tests share them.
namespace wexa::bubble
{

enum class InnerView { text, image, voice, file, video };

// The inner view of a message type; unknown types are shown as text.
InnerView innerViewOf(int type);

// Values of a message's content object. Content that is not a JSON object counts as an empty
// object; numbers are integers (fractions truncated), a missing number is 0.
struct ContentValues {
    QString fileId;
    qint64 durationMs = 0;
    std::optional<QString> name;
    qint64 size = 0;
};
ContentValues contentValuesOf(const QString &content);

// Whole seconds of a voice note or video: rounded half away from zero.
qint64 roundedSeconds(qint64 durationMs);
// A voice note's seconds, kept within 1 to 600.
int voiceSeconds(qint64 durationMs);
// A voice bubble's width: 90 + 4 per second, counting at most 30 seconds.
int voiceWidth(qint64 durationMs);
// "N''".
QString voiceLabel(qint64 durationMs);
// "mm:ss" from one second up, "" below.
QString videoLabel(qint64 durationMs);

enum class FileIcon { pdf, archive, document, table, generic };
FileIcon fileIconOf(const QString &name);
// The shown name ("文件" when the content has none) and size ("附件" below 1 byte).
QString fileNameText(const ContentValues &values);
// The extension a received file is opened with, so the system can choose a program: the
// name's last one, lower-cased, when it is 1 to 10 ASCII letters and digits, else "" (none).
// No value for types that run code when opened (programs, scripts, shortcuts): those are
// not opened at all.
std::optional<QString> openSuffixOf(const std::optional<QString> &name);
QString fileSizeText(qint64 size);

// The line that stands for a recalled message.
QString recalledLine(bool mine, const std::optional<QString> &senderLabel);

// The quote box's text: the quoted message's sender name and preview, or the fixed text
// when the quoted message is not loaded.
QString quoteText(const std::optional<db::Message> &quoted,
                  const std::function<QString(const QString &userId)> &memberName);

// "HH:mm" of the server time, or of the creation time while there is none.
QString timeLabel(const db::Message &message);

enum class StatusMark { none, pending, failed };
// Own messages only: a clock while pending, an error sign when failed.
StatusMark statusMarkOf(const db::Message &message, bool mine);

} // namespace wexa::bubble
