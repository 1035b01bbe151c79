#pragma once

#include "shot.h"

// The conversation screen's pictures: a direct conversation holding every kind of bubble, a
// group, and the message menu.
namespace wexa::screens
{

QCoro::Task<QWidget *> conversationDirect(ScreenEnv &env);
QCoro::Task<QWidget *> conversationGroup(ScreenEnv &env);
bool conversationLoaded(QWidget *page);
void conversationOpenMenu(QWidget *page);
void conversationReplying(QWidget *page);

} // namespace wexa::screens
