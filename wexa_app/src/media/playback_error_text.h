#pragma once

#include <QString>

namespace wexa
{

// The Chinese words for a failed playback, by the player's error code (the values of
// QMediaPlayer::Error: 1 resource, 2 format, 3 network, 4 access denied), in place of the
// media back end's own English text.
QString playbackErrorText(int error);

} // namespace wexa
