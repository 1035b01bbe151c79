/*
 * Declares three kinds of functions: coroutines that build a widget and may throw, bool checks to
 * repeat until they hold, and void steps that change a widget built before.
 */
#pragma once

#include "shot.h"

// Jobs, dating, express tracking, parcel lockers and mail: their lists, tabs, sheets and forms.
namespace wexa::screens
{

// True once the list page on top has loaded.
bool bizListLoaded(QWidget *navigator);

QCoro::Task<QWidget *> jobsPage(ScreenEnv &env);
// Needs the navigator of a list page, as do the other functions that only switch a tab.
void jobsMine(QWidget *navigator);
void jobsApplications(QWidget *navigator);
QCoro::Task<QWidget *> jobsPublishForm(ScreenEnv &env);

QCoro::Task<QWidget *> datingPage(ScreenEnv &env);
void datingMatches(QWidget *navigator);
void datingMine(QWidget *navigator);
QCoro::Task<QWidget *> datingPageWithoutProfile(ScreenEnv &env);
QCoro::Task<QWidget *> datingProfileForm(ScreenEnv &env);

QCoro::Task<QWidget *> expressPage(ScreenEnv &env);
QCoro::Task<QWidget *> expressTimeline(ScreenEnv &env);
// Goes with expressTimeline, which returns before the sheet has loaded.
bool expressTimelineLoaded(QWidget *navigator);
QCoro::Task<QWidget *> expressAddForm(ScreenEnv &env);

QCoro::Task<QWidget *> lockerPage(ScreenEnv &env);
QCoro::Task<QWidget *> lockerAddForm(ScreenEnv &env);
QCoro::Task<QWidget *> lockerDetailPage(ScreenEnv &env);
QCoro::Task<QWidget *> lockerDepositForm(ScreenEnv &env);
QCoro::Task<QWidget *> lockerPickupForm(ScreenEnv &env);
QCoro::Task<QWidget *> lockerParcelNotice(ScreenEnv &env);
// Changes server data: each successful run deposits one more parcel.
QCoro::Task<QWidget *> lockerDepositDone(ScreenEnv &env);

QCoro::Task<QWidget *> mailPage(ScreenEnv &env);
void mailSent(QWidget *navigator);
QCoro::Task<QWidget *> mailReadDialog(ScreenEnv &env);
QCoro::Task<QWidget *> mailComposeForm(ScreenEnv &env);

} // namespace wexa::screens
