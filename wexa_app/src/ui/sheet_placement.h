#pragma once

#include <QRect>
#include <QString>

#include <functional>

class QToolButton;
class QWidget;

namespace wexa
{

// Where a sheet's panel goes over its window: on a narrow window glued to the bottom edge
// (the phone form), on a wide one centred with all corners rounded and a close control at its
// top right. The panel's style sheet rounds all corners for the property centred="true".
class SheetPlacement
{
public:
    // Adds the close control (key "sheet-close", "关闭") to panel; `close` runs on a press.
    SheetPlacement(QWidget *panel, std::function<void()> close);

    // Lays the panel out over `area` (the overlay's rectangle) at most maxWidth wide and at
    // most its size hint high; returns the panel's geometry.
    QRect place(const QRect &area, int maxWidth);
    bool centred() const { return _centred; }

    // "#<key> { … top corners … } #<key>[centred="true"] { … all corners … }"
    static QString panelStyle(const QString &key, int radius);

private:
    QWidget *_panel;
    QToolButton *_close;
    bool _centred = false;
};

} // namespace wexa
