/*
 * Keeps the fixed list of modules and decides whether a request may reach one. The only stored
 * state is a setting that names the modules switched off, so a module is on unless it is listed
 * there. The guard maps a request's path to a module key, looks that key up in the setting and
 * throws when it is found; the switch list and the admin change go through the same setting.
 */
#include "biz_modules.h"

#include "errors.h"

#include <algorithm>

namespace wexa::server
{

namespace
{
constexpr const char *disabledKey = "modules.disabled";

// Skips empty pieces, so an empty text gives no keys and "jobs,,mail," gives jobs and mail. The
// last piece ends at the text's size, which puts start past the end and stops the loop.
std::vector<std::string> splitKeys(const std::string &commaList)
{
    std::vector<std::string> keys;
    size_t start = 0;
    while (start < commaList.size()) {
        const auto end = std::min(commaList.find(',', start), commaList.size());
        if (end > start)
            keys.push_back(commaList.substr(start, end - start));
        start = end + 1;
    }
    return keys;
}

std::vector<std::string> disabledKeys(Database &db)
{
    return splitKeys(db.setting(disabledKey).value_or(""));
}
} // namespace

const std::vector<BizModule> &bizModules()
{
    static const std::vector<BizModule> modules = {
        {"market", "集市"},   {"dating", "婚恋"},      {"jobs", "工作"},
        {"games", "游戏"},    {"music", "Wexa音乐"},   {"video", "Wexa视频"},
        {"mail", "Wexa邮箱"}, {"moments", "朋友圈"},   {"membership", "会员"},
        {"vanity", "靓号"},   {"test", "测试"},        {"merchant", "商家中心"},
        {"open", "开放平台"}, {"express", "我的快递"}, {"locker", "快递柜"},
        {"scan", "扫一扫"},
    };
    return modules;
}

bool isBizModule(std::string_view key)
{
    const auto &all = bizModules();
    return std::any_of(all.begin(), all.end(), [key](const BizModule &m) { return m.key == key; });
}

bool moduleEnabled(Database &db, std::string_view key)
{
    const auto off = disabledKeys(db);
    return std::find(off.begin(), off.end(), key) == off.end();
}

// Removes the key first in both cases, so switching off twice still stores it once. The key is not
// checked here; callers test it with isBizModule, and it must not contain a comma, which would
// split it on the next read.
void setModuleEnabled(Database &db, std::string_view key, bool enabled)
{
    auto off = disabledKeys(db);
    off.erase(std::remove(off.begin(), off.end(), key), off.end());
    if (!enabled)
        off.emplace_back(key);
    std::string joined;
    for (const auto &k : off)
        joined += (joined.empty() ? "" : ",") + k;
    db.setSetting(disabledKey, joined);
}

std::optional<std::string> moduleOf(const HttpRequest &request)
{
    static const std::pair<std::string_view, const char *> areas[] = {
        {"moments", "moments"}, {"products", "market"},
        {"orders", "market"},   {"merchant", "merchant"},
        {"jobs", "jobs"},       {"dating", "dating"},
        {"express", "express"}, {"lockers", "locker"},
        {"mail", "mail"},       {"membership", "membership"},
        {"vanity", "vanity"},   {"games", "games"},
        {"apps", "open"},
    };
    constexpr std::string_view prefix = "/v1/biz/";
    std::string_view path = request.path;
    if (path.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    // For "/v1/biz/products/42" this leaves "products/42", whose first part "products" maps to
    // "market". Without a further slash the whole rest is the area.
    path.remove_prefix(prefix.size());
    const std::string_view area = path.substr(0, path.find('/'));
    for (const auto &[name, key] : areas)
        if (area == name)
            return key;
    if (area == "media") {
        std::string kind;
        if (const auto it = request.query.find("kind"); it != request.query.end()) {
            kind = it->second;
        } else {
            // Parsing with exceptions turned off gives a discarded value for a malformed body,
            // which is not an object, so kind stays empty.
            const Json body = Json::parse(request.body, nullptr, false);
            if (body.is_object() && body.contains("kind") && body["kind"].is_string())
                kind = body["kind"].get<std::string>();
        }
        if (kind == "music" || kind == "video")
            return kind;
    }
    return std::nullopt;
}

void checkModuleSwitch(Database &db, const HttpRequest &request)
{
    const auto module = moduleOf(request);
    // A request that belongs to no module passes.
    if (module && !moduleEnabled(db, *module))
        throw ApiError(code::moduleClosed, "该模块已被管理员关闭");
}

Json modulesJson(Database &db)
{
    // Read once for the whole list instead of once per module.
    const auto off = disabledKeys(db);
    Json list = Json::array();
    for (const auto &m : bizModules())
        list.push_back(Json{{"key", m.key},
                            {"name", m.name},
                            {"enabled", std::find(off.begin(), off.end(), m.key) == off.end()}});
    return Json{{"modules", list}};
}

} // namespace wexa::server
