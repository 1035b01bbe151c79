#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace wexa
{

// Starts a task that nobody waits for; it keeps itself alive and logs its failure as
// prefix + the error's text.
void runDetached(QCoro::Task<void> task, QString failurePrefix);

} // namespace wexa
