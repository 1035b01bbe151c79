#pragma once

#include <QColor>
#include <QIcon>

namespace wexa
{

// Line icons of the account screens' entries, on the same 24-unit grid as the app's icons.
enum class MeIcon {
    Admin,
    Profile,
    Membership,
    QrCode,
    Password,
    Settings,
    About,
    Lock,
    Unlock,
    Kick,
    Delete,
    Promote,
    Demote
};

QIcon meIcon(MeIcon kind, const QColor &color, int size = 22);

} // namespace wexa
