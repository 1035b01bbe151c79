#pragma once

#include "shot.h"

// The update dialog in each of its phases.
namespace wexa::screens
{

QCoro::Task<QWidget *> updateDialogIdle(ScreenEnv &env);
QCoro::Task<QWidget *> updateDialogMandatory(ScreenEnv &env);
QCoro::Task<QWidget *> updateDialogDownloading(ScreenEnv &env);
QCoro::Task<QWidget *> updateDialogStarting(ScreenEnv &env);
QCoro::Task<QWidget *> updateDialogApplying(ScreenEnv &env);
QCoro::Task<QWidget *> updateDialogError(ScreenEnv &env);

} // namespace wexa::screens
