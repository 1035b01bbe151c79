/*
 * Keeps one current membership row per user beside a growing log of purchases. A purchase checks
 * the plan, works out the new expiry, writes both tables in one transaction and answers with what
 * a fresh read then finds. No step removes an expired row; whether a membership is active is
 * worked out from the clock at each read.
 */
#include "membership_service.h"

#include "biz_common.h"
#include "errors.h"
#include "validate.h"

#include <algorithm>

namespace wexa::server::biz
{

namespace
{
const char *const membershipSchema = R"sql(
CREATE TABLE IF NOT EXISTS biz_memberships(
  user_id TEXT PRIMARY KEY,
  plan TEXT NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS biz_membership_purchases(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  plan TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
)sql";

struct Plan {
    const char *name;
    int days;
};
constexpr Plan plans[] = {{"month", 30}, {"year", 365}};
} // namespace

MembershipService::MembershipService(ServerContext &ctx) : _ctx(ctx)
{
    ensureTables(_ctx.db, membershipSchema);
}

Json MembershipService::get(const AuthUser &user)
{
    auto q = _ctx.db.prepare("SELECT plan, expires_at FROM biz_memberships WHERE user_id=?");
    q.bind(1, user.userId);
    // No row means that no plan was bought. An expired membership still gives its plan and date,
    // with active false.
    if (!q.executeStep())
        return Json{{"membership", nullptr}};
    const auto expiresAt = q.getColumn(1).getInt64();
    return Json{{"membership", Json{{"plan", q.getColumn(0).getString()},
                                    {"expires_at", expiresAt},
                                    {"active", expiresAt > _ctx.clock.nowMs()}}}};
}

Json MembershipService::buy(const AuthUser &user, const Json &body)
{
    const auto name = textField(body, "plan", 16);
    const auto plan = std::find_if(std::begin(plans), std::end(plans),
                                   [&name](const Plan &p) { return name == p.name; });
    if (plan == std::end(plans))
        throw ApiError(code::badRequest, "plan must be month or year");
    const auto now = _ctx.clock.nowMs();
    Transaction tx(_ctx.db);
    auto current = _ctx.db.prepare("SELECT expires_at FROM biz_memberships WHERE user_id=?");
    current.bind(1, user.userId);
    // Time left is kept: with 10 days remaining, a month ends 40 days from now. An expired
    // membership counts from now instead.
    const auto from = current.executeStep() ? std::max(now, current.getColumn(0).getInt64()) : now;
    // dayMs is 64-bit, which the product needs: 30 days are 2,592,000,000 ms, more than a 32-bit
    // int holds.
    const auto expiresAt = from + plan->days * dayMs;
    // The user id is the primary key, so a renewal overwrites the row, and the newest plan name
    // also covers time left from an older plan.
    auto q = _ctx.db.prepare("INSERT INTO biz_memberships(user_id, plan, expires_at) VALUES(?, ?, "
                             "?) ON CONFLICT(user_id) DO UPDATE SET plan=excluded.plan, "
                             "expires_at=excluded.expires_at");
    q.bind(1, user.userId);
    q.bind(2, name);
    q.bind(3, expiresAt);
    q.exec();
    auto record = _ctx.db.prepare("INSERT INTO biz_membership_purchases(id, user_id, plan, "
                                  "expires_at, created_at) VALUES(?, ?, ?, ?, ?)");
    record.bind(1, newId("b"));
    record.bind(2, user.userId);
    record.bind(3, name);
    record.bind(4, expiresAt);
    record.bind(5, now);
    record.exec();
    tx.commit();
    return get(user);
}

} // namespace wexa::server::biz
