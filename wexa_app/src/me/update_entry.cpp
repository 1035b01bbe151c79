#include "update_entry.h"

#include <QAbstractButton>

namespace wexa
{

bool updateCheckAvailable()
{
    return false;
}

void prepareUpdateButton(QAbstractButton *button)
{
    if (updateCheckAvailable())
        return;
    button->setEnabled(false);
    button->setToolTip(QStringLiteral("检查更新即将开放"));
}

QCoro::Task<void> checkForUpdatesFrom(QWidget *)
{
    co_return;
}

} // namespace wexa
