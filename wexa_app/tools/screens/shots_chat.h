#pragma once

#include "shot.h"

// The conversation list's screens.
namespace wexa::screens
{

QCoro::Task<QWidget *> chatPage(ScreenEnv &env);
bool chatPageLoaded(QWidget *page);
void chatPageSelectFirst(QWidget *page);
void chatPageOpenMenu(QWidget *page);

} // namespace wexa::screens
