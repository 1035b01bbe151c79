/*
 * Shows the About dialog and reports whether the user chose to check for updates. It opens at once
 * with built-in site details, while a detached coroutine loads the current ones and replaces the
 * text if the label still exists. The update check itself is left to the caller, who acts on a
 * true result.
 */
#include "about_dialog.h"

#include "app_version.h"
#include "me/update_entry.h"
#include "site_info.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
QString siteText(const SiteInfo &info)
{
    return info.companyName + QLatin1Char('\n') + info.registrationNo;
}

// Both parameters are copies because the coroutine goes on after its caller has moved on. The
// QPointer turns null if the label is destroyed during the load, and the answer is then dropped.
QCoro::Task<void> fillSite(QPointer<QLabel> label, QString baseUrl)
{
    const SiteInfo info = co_await loadSiteInfo(baseUrl);
    if (label)
        label->setText(siteText(info));
}
} // namespace

QCoro::Task<bool> showAboutDialog(QWidget *context, QString baseUrl)
{
    // The dialog belongs to the top-level window around the context widget; without a context it
    // has no parent.
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("about-dialog"));
    dialog->setWindowTitle(QStringLiteral("关于 Wexa"));
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    auto *heading = new QLabel(QStringLiteral("关于 Wexa"), dialog);
    theme::setRole(heading, "dialogTitle");
    layout->addWidget(heading);
    layout->addWidget(
        new QLabel(buildLabel() + QStringLiteral("\nIM + 发现业务模块内测版"), dialog));
    // Filled with the fallback so the lines are not empty while the request runs or if it brings
    // nothing.
    auto *site = new QLabel(siteText(SiteInfo::fallback()), dialog);
    site->setObjectName(QStringLiteral("about-site"));
    theme::setRole(site, "secondary");
    QFont small = site->font();
    // Relative to the label's own font, so a 10-point font becomes 9 points.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    site->setFont(small);
    layout->addWidget(site);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *check = new QPushButton(QStringLiteral("检查更新"), dialog);
    check->setObjectName(QStringLiteral("about-check-update"));
    theme::setRole(check, "text");
    prepareUpdateButton(check);
    auto *close = new QPushButton(QStringLiteral("关闭"), dialog);
    close->setObjectName(QStringLiteral("about-close"));
    theme::setRole(close, "primary");
    // Enter closes the dialog and does not start an update check.
    close->setDefault(true);
    buttons->addWidget(check);
    buttons->addWidget(close);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    // Accepting stands for "check for updates". The close button and the Escape key both reject,
    // which gives false.
    QObject::connect(check, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);

    // Started before the wait below, since code after that wait would run only once the dialog is
    // finished.
    runDetached(fillSite(site, baseUrl), QStringLiteral("about site failed: "));
    co_return co_await openAndWait(dialog) == QDialog::Accepted;
}

} // namespace wexa
