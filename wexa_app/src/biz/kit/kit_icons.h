#pragma once

#include <QColor>
#include <QIcon>

namespace wexa
{

// Line icons of the business screens that the Discover tiles do not use.
enum class KitIcon {
    Info,
    Document,
    Pen,
    Play,
    Pause,
    OpenExternal,
    Timeline,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Trophy,
    Male,
    Female,
    Wave,
    Check,
    NewGame,
};

QIcon kitIcon(KitIcon kind, const QColor &color);

} // namespace wexa
