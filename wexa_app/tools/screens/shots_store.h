#pragma once

#include "shot.h"

// What the user sees when the local store fails: the notice after a rebuild, the sign-in
// screen over a data folder that cannot be written, and a message, an attachment and a voice
// note that a full disk refused.
namespace wexa::screens
{

QCoro::Task<QWidget *> storeRebuiltLost(ScreenEnv &env);
QCoro::Task<QWidget *> storeRebuiltKept(ScreenEnv &env);
QCoro::Task<QWidget *> loginPageUnwritable(ScreenEnv &env);
bool loginPageShowsError(QWidget *page);
void conversationDiskFull(QWidget *page);
void conversationAttachmentKept(QWidget *page);

} // namespace wexa::screens
