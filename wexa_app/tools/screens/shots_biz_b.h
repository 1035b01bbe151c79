#pragma once

#include "shot.h"

// Membership, vanity numbers, 2048, the open platform and the shared music and video lists
// with their players.
namespace wexa::screens
{

QCoro::Task<QWidget *> membershipPage(ScreenEnv &env);
QCoro::Task<QWidget *> membershipConfirm(ScreenEnv &env);
QCoro::Task<QWidget *> vanityPage(ScreenEnv &env);
QCoro::Task<QWidget *> vanityConfirm(ScreenEnv &env);
QCoro::Task<QWidget *> gamesPage(ScreenEnv &env);
void gamesMidGame(QWidget *navigator);
void gamesOver(QWidget *navigator);
QCoro::Task<QWidget *> openPlatformPage(ScreenEnv &env);
QCoro::Task<QWidget *> openPlatformCreate(ScreenEnv &env);
QCoro::Task<QWidget *> musicPage(ScreenEnv &env);
QCoro::Task<QWidget *> videoPage(ScreenEnv &env);
QCoro::Task<QWidget *> audioPlayer(ScreenEnv &env);
QCoro::Task<QWidget *> videoLinkPlayer(ScreenEnv &env);
// True once the screen on top has loaded what it shows.
bool bizBLoaded(QWidget *navigator);

} // namespace wexa::screens
