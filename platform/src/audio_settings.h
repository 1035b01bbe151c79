#pragma once

#include <QString>

namespace wexa::platform
{

// Which capture source and playback sink the audio classes use, as GStreamer element
// descriptions. The environment variables WEXA_AUDIO_SOURCE and WEXA_AUDIO_SINK replace the
// defaults, "autoaudiosrc" and "autoaudiosink": tests and CI set "audiotestsrc is-live=true"
// and "fakesink"; a description naming no usable element counts as no device.
QString audioSourceDescription();
QString audioSinkDescription();

// Initialises GStreamer once per process; false (with error) when it cannot be used.
bool initAudio(QString *error = nullptr);

} // namespace wexa::platform
