#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace wexa
{

// One choice of a bottom sheet: the word it closes with, its label, an icon and, for
// destructive choices, a red label.
struct SheetChoice {
    QString word;
    QString label;
    QIcon icon;
    bool danger = false;
};

struct SheetHeader {
    QString title;
    QString subtitle;
};

// A sheet over a dimmed backdrop, at the bottom of a narrow window and centred with a close
// control on a wide one (sheet_placement.h): an optional header and one row per choice.
// Completes with the chosen word; none when dismissed (the backdrop, Esc, the close control,
// the window going).
// Keys: "bottom-sheet", "sheet-title", "sheet-subtitle", "sheet-" + word for each row,
// "sheet-close".
QCoro::Task<std::optional<QString>> showSheet(QWidget *context, SheetHeader header,
                                              QList<SheetChoice> choices);

} // namespace wexa
