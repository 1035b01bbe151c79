#pragma once

#include <QColor>
#include <QIcon>

namespace wexa
{

// Line icons of the Discover page and the business screens.
enum class BizIcon {
    Cart,
    Heart,
    HeartFilled,
    Briefcase,
    Gamepad,
    MusicNote,
    Film,
    Envelope,
    Camera,
    Badge,
    Sparkles,
    Flask,
    Storefront,
    Puzzle,
    Truck,
    Box,
    Scanner,
    Lock,
    ShoppingBag,
    Receipt,
    Image,
    BrokenImage,
    Comment,
    Delete,
    Copy,
    Plus,
    Close,
};

QIcon bizIcon(BizIcon kind, const QColor &color);

} // namespace wexa
