#pragma once

#include <QColor>
#include <QIcon>

// The white glyphs of the call controls, drawn on a 24 × 24 grid.
namespace wexa::call_icons
{

enum class Glyph { phone, hangup, microphone, microphoneOff, camera, cameraOff };

QIcon icon(Glyph glyph, const QColor &color);

} // namespace wexa::call_icons
