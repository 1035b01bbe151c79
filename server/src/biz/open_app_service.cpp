/*
 * Stores each user's apps with a secret that is sealed on creation and opened again when the owner
 * lists them. Both directions use one key built from the server's token secret. Ownership is part
 * of the query when listing and a separate check when removing.
 */
#include "open_app_service.h"

#include "biz_common.h"
#include "crypto.h"
#include "errors.h"

namespace wexa::server::biz
{

namespace
{
const char *const openAppSchema = R"sql(
CREATE TABLE IF NOT EXISTS biz_open_apps(
  app_id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  name TEXT NOT NULL,
  sealed_secret TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS biz_open_apps_owner ON biz_open_apps(owner_id, created_at);
)sql";
} // namespace

OpenAppService::OpenAppService(ServerContext &ctx) : _ctx(ctx)
{
    ensureTables(_ctx.db, openAppSchema);
}

std::string OpenAppService::sealKey() const
{
    // Sealing and opening must build the same key, so a change to this prefix or to the token
    // secret leaves the stored secrets unreadable. The prefix keeps the key different from the
    // bare token secret.
    return "open-app-secret|" + _ctx.tokenSecret;
}

Json OpenAppService::list(const AuthUser &user)
{
    auto q = _ctx.db.prepare("SELECT app_id, name, sealed_secret, created_at FROM biz_open_apps "
                             "WHERE owner_id=? ORDER BY created_at DESC, app_id");
    q.bind(1, user.userId);
    Json apps = Json::array();
    while (q.executeStep()) {
        // A secret sealed under another key (the token key was replaced) cannot be shown.
        const auto secret = crypto::open(sealKey(), q.getColumn(2).getString()).value_or("");
        // An app whose secret cannot be opened is still listed, with an empty app_secret, so its
        // owner can find its id and remove it.
        apps.push_back(Json{{"app_id", q.getColumn(0).getString()},
                            {"app_secret", secret},
                            {"name", q.getColumn(1).getString()},
                            {"created_at", q.getColumn(3).getInt64()}});
    }
    return Json{{"apps", apps}};
}

Json OpenAppService::create(const AuthUser &user, const Json &body)
{
    const auto name = requiredText(body, "name", 40);
    auto count = _ctx.db.prepare("SELECT COUNT(*) FROM biz_open_apps WHERE owner_id=?");
    count.bind(1, user.userId);
    count.executeStep();
    // With 19 apps one more may be made; with 20 the request is refused. Removing an app deletes
    // its row and so makes room again.
    if (count.getColumn(0).getInt() >= maxApps)
        throw ApiError(code::bizRefused, "应用数量已达上限");
    const auto appId = "wx" + crypto::randomHex(8);
    const auto secret = crypto::randomHex(16);
    const auto now = _ctx.clock.nowMs();
    auto q = _ctx.db.prepare("INSERT INTO biz_open_apps(app_id, owner_id, name, sealed_secret, "
                             "created_at) VALUES(?, ?, ?, ?, ?)");
    q.bind(1, appId);
    q.bind(2, user.userId);
    q.bind(3, name);
    // Only the sealed form is stored; the plain secret goes back to the owner in the answer below.
    q.bind(4, crypto::seal(sealKey(), secret));
    q.bind(5, now);
    q.exec();
    return Json{
        {"app",
         Json{{"app_id", appId}, {"app_secret", secret}, {"name", name}, {"created_at", now}}}};
}

void OpenAppService::remove(const AuthUser &user, const std::string &appId)
{
    auto q = _ctx.db.prepare("SELECT owner_id FROM biz_open_apps WHERE app_id=?");
    q.bind(1, appId);
    if (!q.executeStep())
        throw ApiError(code::bizNotFound, "app not found");
    if (q.getColumn(0).getString() != user.userId)
        throw ApiError(code::bizForbidden, "not your app");
    // The app id alone is enough here, because the owner was compared above.
    auto del = _ctx.db.prepare("DELETE FROM biz_open_apps WHERE app_id=?");
    del.bind(1, appId);
    del.exec();
}

} // namespace wexa::server::biz
