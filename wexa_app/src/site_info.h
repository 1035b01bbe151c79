#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace wexa
{

// The operator's information shown on the sign-in footer, the about dialog, settings and help.
struct SiteInfo {
    QString companyName;
    QString registrationNo;
    QString supportPhone;

    bool hasPhone() const { return !supportPhone.trimmed().isEmpty(); }
    // Shown until the server's values arrive, and when they cannot be loaded.
    static SiteInfo fallback();
};

// The server's site information; loaded once per process. A failed load returns the fallback
// and keeps nothing, so the next call tries again. Empty company name or registration number
// are replaced by the fallback's.
QCoro::Task<SiteInfo> loadSiteInfo(QString baseUrl);

} // namespace wexa
