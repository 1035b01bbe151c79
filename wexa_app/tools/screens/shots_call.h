#pragma once

#include "shot.h"

// The call screen in each phase, over a still-picture media stack.
namespace wexa::screens
{

QCoro::Task<QWidget *> callIncomingVoice(ScreenEnv &env);
QCoro::Task<QWidget *> callIncomingVideo(ScreenEnv &env);
QCoro::Task<QWidget *> callOutgoing(ScreenEnv &env);
QCoro::Task<QWidget *> callActiveVoice(ScreenEnv &env);
QCoro::Task<QWidget *> callActiveVideo(ScreenEnv &env);
void callToggleCamera(QWidget *host);
void callToggleMute(QWidget *host);
void callShowError(QWidget *host);

} // namespace wexa::screens
