/*
 * Gates the update button on one availability answer, which is now fixed at true, and passes a
 * screen's request on to the interactive check.
 */
#include "update_entry.h"

#include "update/update_interactive.h"

#include <QAbstractButton>

namespace wexa
{

bool updateCheckAvailable()
{
    return true;
}

void prepareUpdateButton(QAbstractButton *button)
{
    if (updateCheckAvailable())
        return;
    button->setEnabled(false);
    button->setToolTip(QStringLiteral("检查更新即将开放"));
}

QCoro::Task<void> checkForUpdatesFrom(QWidget *context)
{
    co_await checkForUpdatesInteractive(context, false);
}

} // namespace wexa
