#pragma once

#include <QCoro/QCoroTask>

class QWidget;

namespace wexa
{

// Shows panel (taken over) as a sheet anchored to the bottom of context's window, at most 560
// wide, with rounded top corners over a dimmed backdrop. Completes when it closes: a click on
// the backdrop, Esc, a panel signal "closed()" when it has one, or the window going away.
// Key: "bottom-sheet" (the backdrop).
QCoro::Task<void> showBottomSheet(QWidget *context, QWidget *panel);

} // namespace wexa
