#pragma once

#include "shot.h"

// The media viewers and the hold-to-talk area.
namespace wexa::screens
{

QCoro::Task<QWidget *> imageViewerPage(ScreenEnv &env);
void imageViewerZoomIn(QWidget *navigator);
QCoro::Task<QWidget *> holdToTalk(ScreenEnv &env);
bool holdToTalkReady(QWidget *row);
void holdToTalkRecord(QWidget *row);
void holdToTalkArmCancel(QWidget *row);

} // namespace wexa::screens
