#pragma once

class QWidget;

namespace wexa
{

// In-window overlays (sheets, menus, modals) are children of the overlay layer around the
// screen that opens them: the nearest marked ancestor within its window, else the window.
// The call screen lies above the marked layer, so no overlay can cover a call.
void markOverlayLayer(QWidget *layer);
QWidget *overlayLayer(QWidget *context);

} // namespace wexa
