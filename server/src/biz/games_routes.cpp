/*
 * Registers the 2048 endpoints on one GamesService held by both handlers. A submission is stored
 * under the authenticated user; the leaderboard also requires a user, but its content does not
 * depend on who asks.
 */
#include "games_service.h"
#include "module_routes.h"
#include "services.h"
#include "validate.h"

#include <memory>

namespace wexa::server::biz
{

void addGamesRoutes(Services &s)
{
    using A = Router::Access;
    auto games = std::make_shared<GamesService>(s.ctx);
    auto &r = s.router;
    r.add("POST", "/v1/biz/games/2048/scores", A::User,
          [games](const HttpRequest &req, const AuthUser &user) {
              games->submit(user, bodyObject(req));
              return ok();
          });
    r.add("GET", "/v1/biz/games/2048/leaderboard", A::User,
          [games](const HttpRequest &, const AuthUser &) { return ok(games->leaderboard()); });
}

} // namespace wexa::server::biz
