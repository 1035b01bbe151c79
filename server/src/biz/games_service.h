#pragma once

#include "http_types.h"
#include "json.h"
#include "server_context.h"

namespace wexa::server::biz
{

// 2048 scores and the leaderboard. A score is checked rather than trusted: every merge adds a
// power of two of at least 4, so a reachable score is a positive multiple of 4, and no 4×4 game
// can go past maxScore.
class GamesService
{
public:
    static constexpr std::int64_t maxScore = 3932156;
    static constexpr int leaderboardSize = 50;

    explicit GamesService(ServerContext &ctx);

    static bool plausible(std::int64_t score);
    void submit(const AuthUser &user, const Json &body);
    // Each player's best score, highest first; earlier holders of a tie first.
    Json leaderboard();

private:
    ServerContext &_ctx;
};

} // namespace wexa::server::biz
