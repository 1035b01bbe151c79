#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace wexa
{
class BubbleMedia;
class ChatService;
} // namespace wexa

// Where the conversation screen hands media to the players and viewers.
namespace wexa::media_seam
{

// The composer's hold-to-talk area for voice mode; onRecorded gets each finished note (a WAV
// file the receiver deletes once sent).
QWidget *makeHoldToTalk(QWidget *parent,
                        std::function<void(const QString &path, qint64 durationMs)> onRecorded);
// Shows a downloaded image full-screen.
void showImage(QWidget *context, const QString &path);
// Plays (or stops) a voice note in place; media tracks which one plays.
void playVoice(QWidget *context, ChatService &service, BubbleMedia &media,
               const QString &clientMsgId, const QString &mediaId);
// Opens a downloaded file with the system's default program, as one argument that no
// command interpreter parses. False when the system could not open it.
bool openWithSystem(const QString &path);
// Plays a downloaded video on its own page.
void playVideo(QWidget *context, const QString &path);

} // namespace wexa::media_seam
