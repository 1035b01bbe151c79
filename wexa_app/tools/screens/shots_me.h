/*
 * Declares three kinds of function: coroutines that build a screen, bool checks to ask until it
 * has loaded, and void functions that bring it into a further state. The last two take the widget
 * that the matching builder returned.
 */
#pragma once

#include "shot.h"

// The "我" tab's screens and the administrators' console.
namespace wexa::screens
{

QCoro::Task<QWidget *> mePageOfAUser(ScreenEnv &env);
QCoro::Task<QWidget *> aboutDialog(ScreenEnv &env);
QCoro::Task<QWidget *> settingsPage(ScreenEnv &env);
bool settingsPageLoaded(QWidget *navigator);
QCoro::Task<QWidget *> profileEditPage(ScreenEnv &env);
QCoro::Task<QWidget *> changePasswordDialog(ScreenEnv &env);
// Takes the dialog itself, not a navigator.
void changePasswordMismatch(QWidget *dialog);
QCoro::Task<QWidget *> helpPage(ScreenEnv &env);
void helpPageOpenFirst(QWidget *navigator);
QCoro::Task<QWidget *> testPage(ScreenEnv &env);
bool testPageLoaded(QWidget *navigator);
QCoro::Task<QWidget *> adminPageAsFounder(ScreenEnv &env);
QCoro::Task<QWidget *> adminPageAsAdministrator(ScreenEnv &env);
bool adminPageLoaded(QWidget *navigator);
void adminPageOpenSheet(QWidget *navigator);

} // namespace wexa::screens
