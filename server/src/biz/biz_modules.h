#pragma once

#include "database.h"
#include "http_types.h"
#include "json.h"

#include <optional>
#include <string>
#include <string_view>

namespace wexa::server
{

// The business modules the administrators switch on and off, in the Discover page's order.
struct BizModule {
    const char *key;
    const char *name;
};
const std::vector<BizModule> &bizModules();
bool isBizModule(std::string_view key);

// Switches live in the setting "modules.disabled" (comma-separated keys), read on every
// request, so a change takes effect at once, also while the server runs.
bool moduleEnabled(Database &db, std::string_view key);
void setModuleEnabled(Database &db, std::string_view key, bool enabled);
// The module a business request belongs to, from its path ("/v1/biz/products/…" is the
// market); the shared media endpoint belongs to "music" or "video" by the "kind" of its query
// or body. None for paths outside the business modules.
std::optional<std::string> moduleOf(const HttpRequest &request);
// Refuses a request of a switched-off module with 30006 (the router's guard).
void checkModuleSwitch(Database &db, const HttpRequest &request);

// {"modules": [{"key", "name", "enabled"}]}
Json modulesJson(Database &db);

} // namespace wexa::server
