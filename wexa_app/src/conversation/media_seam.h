#pragma once

#include <QString>

class QWidget;

namespace wexa
{
class BubbleMedia;
}

// Where the conversation screen hands media to the players and viewers.
namespace wexa::media_seam
{

// The composer's hold-to-talk area for voice mode.
QWidget *makeHoldToTalk(QWidget *parent);
// Shows a downloaded image full-screen.
void showImage(QWidget *context, const QString &path);
// Plays (or stops) a voice note in place; media tracks which one plays.
void playVoice(QWidget *context, BubbleMedia &media, const QString &clientMsgId,
               const QString &mediaId);
// Opens a downloaded file (or video) with the system's default program, as one argument
// that no command interpreter parses.
void openWithSystem(const QString &path);

} // namespace wexa::media_seam
