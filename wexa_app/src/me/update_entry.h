#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QAbstractButton;
class QWidget;

namespace wexa
{

// The account screens' way into the update check. Until the check exists in this build its
// buttons are disabled and say so in their tooltip.
bool updateCheckAvailable();
// Disables the button with the explaining tooltip when the check is not available.
void prepareUpdateButton(QAbstractButton *button);
// The interactive (not silent) check.
QCoro::Task<void> checkForUpdatesFrom(QWidget *context);

} // namespace wexa
