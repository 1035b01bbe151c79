#pragma once

#include "json_read.h"

#include <QString>

#include <optional>

// Texts and content layouts of chat messages, shared by the chat service and the screens.
namespace wexa
{

// Message kinds, the same on the wire, in records and in the store.
enum MessageType : int {
    kTextMessage = 1,
    kImageMessage = 2,
    kVoiceMessage = 3,
    kFileMessage = 4,
    kSystemMessage = 5,
    kVideoMessage = 6,
};

// A size for people: "1023 B", "1.5 KB", "12.0 MB", "1.00 GB".
QString formatBytes(qint64 bytes);

// Content type of a file by its extension (compared in lower case); octet-stream otherwise.
QString mimeForPath(const QString &path);

// Content type of an avatar upload: png, webp or gif by extension, anything else jpeg.
QString avatarContentType(const QString &path);

// Preview text of a message for the conversation list and notifications.
QString previewOf(int type, const QString &content, int state = 0);

// The "text" of a content object, "[文件] " + its "name", or the content unchanged.
QString textOf(const QString &content);

// Preview of a voice note made at send time: "[语音]" below 1 ms, else "语音 N''".
QString voicePreview(qint64 durationMs);

// "c" + microseconds since the epoch + 8 hex digits from a secure random source.
QString newClientMsgId();

// True for ids that name a file directly inside a directory on every platform: only ASCII
// letters, digits, "-", "_" and "."; not empty, no trailing "." (so not "." or ".."), and no
// Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9) with or without extension.
bool isPlainFileName(const QString &id);

// Content layouts, compact JSON with keys in a fixed order. `upload` is the data map of the
// media upload's answer; values it lacks come from what was uploaded.
QString textContent(const QString &text);
QString imageContent(const Json &upload, qint64 localSize, const QString &mime);
QString voiceContent(const Json &upload, qint64 localSize, const QString &mime, qint64 durationMs);
QString videoContent(const Json &upload, qint64 localSize, const QString &mime);
QString fileContent(const Json &upload, qint64 localSize, const QString &mime, const QString &name);

// Compact JSON text of a value, as stored and sent.
QString compactJson(const Json &value);

} // namespace wexa
