#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace wexa
{

// "关于 Wexa": the build label, the operator's company name and registration number, and the
// buttons "检查更新" and "关闭". True when the user asked for the update check.
// Keys: "about-dialog", "about-site", "about-check-update", "about-close".
QCoro::Task<bool> showAboutDialog(QWidget *context, QString baseUrl);

} // namespace wexa
