#pragma once

#include <QString>
#include <QStringList>

namespace wexa::platform
{

// Settings of the call media, read from the environment (the microphone and the speaker are the
// ones of audio_settings.h):
// - WEXA_VIDEO_SOURCE: the camera as a GStreamer description; default the platform's camera
//   source. Tests and CI set "videotestsrc is-live=true".
// - WEXA_VIDEO_CAPS: the size and rate sent; default 640×480 at 30 frames per second.
// - WEXA_ICE_ADDRESSES: comma-separated local addresses ICE may use; empty: every interface.
//   Tests set "127.0.0.1" to keep calls on loopback.
QString videoSourceDescription();
QString videoCapsDescription();
QStringList iceLocalAddresses();

} // namespace wexa::platform
