#pragma once

#include <QString>

namespace wexa
{

// A link's path is the link in lower case up to its first "?".
bool isVideoLink(const QString &url); // .mp4 .m4v .mov .webm
bool isAudioLink(const QString &url); // .mp3 .m4a .aac .flac .wav .ogg
// Whether an entry of a media page plays in the app: audio links on "music", video links on
// "video"; anything else is copied.
bool playsInApp(const QString &kind, const QString &url);
// Whether the server takes the link: "http://" or "https://", at most 1000 characters, no
// spaces or control characters.
bool isShareableLink(const QString &url);
// "mm:ss", both at least two digits, minutes not capped.
QString playTime(qint64 ms);

} // namespace wexa
