#pragma once

#include <QColor>
#include <QIcon>

namespace wexa
{

// The app's own line icons, painted so that they look the same on every desktop.
enum class AppIcon { Chat, Contacts, Discover, Me, SignOut, Back, Refresh };

QIcon appIcon(AppIcon kind, const QColor &color, int size = 24);

} // namespace wexa
