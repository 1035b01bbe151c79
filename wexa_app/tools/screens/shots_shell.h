#pragma once

#include "shot.h"

// The root's screens: sign-in, password reset, the home shell and the shared dialogs.
namespace wexa
{
class ChatService;
}

namespace wexa::screens
{

// A navigator over an empty root with the page pushed, so that the back button shows.
QWidget *pushed(QWidget *page);
// The home shell with a page pushed over it, as the app shows it.
QWidget *over(ChatService &service, QWidget *page);
// The page on top of a navigator made by over().
QWidget *topOf(QWidget *navigator);
// The dialog a dialog function opened, found among the top-level windows by its key.
QCoro::Task<QWidget *> openedDialog(const char *key);

QCoro::Task<QWidget *> loginPage(ScreenEnv &env);
bool loginPageSettled(QWidget *page);
void loginPageRegister(QWidget *page);
void loginPageRejected(QWidget *page);
QCoro::Task<QWidget *> forgotPasswordPage(ScreenEnv &env);
void forgotPasswordPageRejected(QWidget *page);
QCoro::Task<QWidget *> homeShell(ScreenEnv &env);
bool homeShellLoaded(QWidget *navigator);
QCoro::Task<QWidget *> homeShellContacts(ScreenEnv &env);
QCoro::Task<QWidget *> homeShellMe(ScreenEnv &env);
QCoro::Task<QWidget *> confirmDialog(ScreenEnv &env);
QCoro::Task<QWidget *> promptDialog(ScreenEnv &env);
QCoro::Task<QWidget *> bizScaffold(ScreenEnv &env);
void showToast(QWidget *page);

} // namespace wexa::screens
