#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace wexa
{

// Checks for a newer build and, when there is one, shows the update dialog over context.
// Not silent: failures and "up to date" are told in a toast. Does nothing while an update
// dialog is open. Never throws. baseUrl: the service to ask; empty means the app's setting.
QCoro::Task<void> checkForUpdatesInteractive(QWidget *context, bool silent = false,
                                             QString baseUrl = {});

// The same without waiting: for buttons and timers.
void startUpdateCheck(QWidget *context, bool silent = false, QString baseUrl = {});

// True while an update dialog is shown (a second check then does nothing).
bool updateDialogOpen();

} // namespace wexa
