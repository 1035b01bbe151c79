#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// Line glyphs of the conversation screen, drawn on a 24 × 24 grid so they stay sharp at any
// scale: as icons for buttons, or straight into a painted bubble.
namespace wexa::conversation_icons
{

enum class Glyph {
    microphone,
    keyboard,
    mention,
    attach,
    phone,
    camera,
    more,
    close,
    clock,
    error,
    play,
    pause,
    wave,
    brokenImage,
    pdf,
    archive,
    document,
    table,
    file,
};

void paint(QPainter &painter, Glyph glyph, const QRectF &rect, const QColor &color);
QIcon icon(Glyph glyph, const QColor &color);

} // namespace wexa::conversation_icons
