/*
 * Records 2048 results and ranks players by their best one. Each accepted submission adds a row,
 * and the best is worked out when the leaderboard is read.
 */
#include "games_service.h"

#include "biz_common.h"
#include "errors.h"
#include "validate.h"

namespace wexa::server::biz
{

namespace
{
const char *const gamesSchema = R"sql(
CREATE TABLE IF NOT EXISTS biz_game_scores(
  id INTEGER PRIMARY KEY,
  game TEXT NOT NULL,
  user_id TEXT NOT NULL,
  score INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS biz_game_scores_best ON biz_game_scores(game, user_id, score);
)sql";
} // namespace

GamesService::GamesService(ServerContext &ctx) : _ctx(ctx)
{
    ensureTables(_ctx.db, gamesSchema);
}

bool GamesService::plausible(std::int64_t score)
{
    // The lower bound also stops negatives, as -4 % 4 is 0 too. 8 passes; 6 leaves 2 and is
    // refused.
    return score >= 4 && score <= maxScore && score % 4 == 0;
}

void GamesService::submit(const AuthUser &user, const Json &body)
{
    // The full 64-bit range lets out-of-range scores through to plausible(), so they get the same
    // refusal as other impossible ones.
    const auto score = intField(body, "score", INT64_MIN, INT64_MAX);
    if (!plausible(score))
        throw ApiError(code::bizRefused, "成绩无效");
    auto q = _ctx.db.prepare(
        "INSERT INTO biz_game_scores(game, user_id, score, created_at) VALUES('2048', ?, ?, ?)");
    q.bind(1, user.userId);
    q.bind(2, score);
    q.bind(3, _ctx.clock.nowMs());
    q.exec();
}

Json GamesService::leaderboard()
{
    // Ties go to whoever first reached the score: if A got 2048 at time 90 and B at 100, A leads,
    // and repeating the score later changes nothing.
    auto q = _ctx.db.prepare(
        "SELECT u.wexa_no, b.best FROM (SELECT user_id, MAX(score) AS best FROM biz_game_scores "
        "WHERE game = '2048' GROUP BY user_id) b JOIN users u ON u.id = b.user_id "
        "WHERE u.deleted = 0 ORDER BY b.best DESC, (SELECT MIN(created_at) FROM biz_game_scores t "
        "WHERE t.game = '2048' AND t.user_id = b.user_id AND t.score = b.best), u.wexa_no LIMIT ?");
    q.bind(1, leaderboardSize);
    Json scores = Json::array();
    while (q.executeStep())
        scores.push_back(
            Json{{"wexa_no", q.getColumn(0).getInt64()}, {"score", q.getColumn(1).getInt64()}});
    return Json{{"scores", scores}};
}

} // namespace wexa::server::biz
