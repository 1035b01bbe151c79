/*
 * Fetches the operator's details over REST and keeps the first good answer for the rest of the
 * process. A load starts from the fallback, overwrites what the server sent as usable text and
 * only then fills the cache; a std::exception on the way is logged and answered with the fallback.
 */
#include "site_info.h"

#include "json_read.h"
#include "rest_client.h"

#include <QDebug>

#include <optional>

namespace wexa
{

namespace
{
// Operator's values of this build.
constexpr const char *kFallbackCompany = "Wexa 团队";
constexpr const char *kFallbackRegistration = "ICP备案信息以官网公示为准";

std::optional<SiteInfo> &loaded()
{
    static std::optional<SiteInfo> info;
    return info;
}

// A missing key, a value that is not a string and data that is not an object all give an empty
// string, as blank text does, so callers need one isEmpty() test.
QString textOf(const Json &data, const char *key)
{
    if (!data.is_object())
        return {};
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>()).trimmed();
}
} // namespace

SiteInfo SiteInfo::fallback()
{
    return {QString::fromUtf8(kFallbackCompany), QString::fromUtf8(kFallbackRegistration), {}};
}

QCoro::Task<SiteInfo> loadSiteInfo(QString baseUrl)
{
    if (loaded()) {
        // A copy: co_return of an lvalue moves out of the cache.
        SiteInfo cached = *loaded();
        co_return cached;
    }
    try {
        RestClient rest(baseUrl);
        const Json data = co_await rest.siteInfo();
        SiteInfo info = SiteInfo::fallback();
        if (QString company = textOf(data, "company_name"); !company.isEmpty())
            info.companyName = company;
        if (QString icp = textOf(data, "icp_app"); !icp.isEmpty())
            info.registrationNo = icp;
        // No fallback for the phone: left empty, it makes hasPhone() false.
        info.supportPhone = textOf(data, "support_phone");
        loaded() = info;
        co_return info;
    } catch (const std::exception &e) {
        qInfo().noquote() << "site info failed: " + QString::fromUtf8(e.what());
    }
    co_return SiteInfo::fallback();
}

} // namespace wexa
