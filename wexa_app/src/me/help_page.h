#pragma once

#include "ui/biz_scaffold.h"

#include <QCoro/QCoroTask>

class QLabel;

namespace wexa
{

struct SiteInfo;

// "帮助与服务中心": how to reach the operator (e-mail, and the phone when the site has one) and
// eight questions that open their answer when tapped.
// Keys: "help-page", "help-email", "help-phone", "help-question-N" and "help-answer-N" (N from
// 0), "help-footer".
class HelpPage : public BizScaffold
{
    Q_OBJECT
public:
    explicit HelpPage(QString baseUrl, QWidget *parent = nullptr);

    // The support address of this build.
    static QString supportEmail();

private:
    void _show(const SiteInfo &info);
    QCoro::Task<void> _loadSite();

    QString _baseUrl;
    QLabel *_phone;
    QLabel *_footer;
};

} // namespace wexa
