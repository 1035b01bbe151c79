/*
 * Sells numbers from a catalogue held in the database. No sold flag is kept: a number is on offer
 * while no row in users has it, so a buyer who moves to a new number puts the old one back on sale
 * if the catalogue lists it. Each sale is logged in the same transaction as the change of number.
 */
#include "vanity_service.h"

#include "biz_common.h"
#include "errors.h"
#include "validate.h"

namespace wexa::server::biz
{

namespace
{
// The catalogue is read by the numbering of new accounts too (users.cpp), so that selling a
// high number does not move the ordinary sequence up to it.
const char *const vanitySchema = R"sql(
CREATE TABLE IF NOT EXISTS biz_vanity(
  wexa_no INTEGER PRIMARY KEY,
  price_cents INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS biz_vanity_sales(
  id TEXT PRIMARY KEY,
  wexa_no INTEGER NOT NULL,
  buyer_id TEXT NOT NULL,
  old_wexa_no INTEGER NOT NULL,
  price_cents INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
)sql";

struct Offer {
    std::int64_t wexaNo;
    std::int64_t priceCents;
};
constexpr Offer catalogue[] = {
    {888888, 188800}, {666666, 99900}, {999999, 99900}, {123456, 66600}, {520520, 52000},
    {168168, 16800},  {131313, 13100}, {121212, 12100}, {100000, 9900},
};
} // namespace

VanityService::VanityService(ServerContext &ctx) : _ctx(ctx)
{
    ensureTables(_ctx.db, vanitySchema);
    // A number already stored keeps its stored price, so repeated starts add nothing, and a price
    // edited in the catalogue above does not reach a database that already has that number.
    auto q = _ctx.db.prepare("INSERT INTO biz_vanity(wexa_no, price_cents) VALUES(?, ?) "
                             "ON CONFLICT DO NOTHING");
    for (const auto &offer : catalogue) {
        // One prepared statement serves the whole catalogue, and it must be reset before it is
        // bound again.
        q.reset();
        q.bind(1, offer.wexaNo);
        q.bind(2, offer.priceCents);
        q.exec();
    }
}

Json VanityService::list()
{
    auto q = _ctx.db.prepare("SELECT v.wexa_no, v.price_cents FROM biz_vanity v WHERE NOT "
                             "EXISTS(SELECT 1 FROM users u WHERE u.wexa_no = v.wexa_no) "
                             "ORDER BY v.price_cents DESC, v.wexa_no");
    Json numbers = Json::array();
    while (q.executeStep())
        numbers.push_back(Json{{"wexa_no", q.getColumn(0).getInt64()},
                               {"price_cents", q.getColumn(1).getInt64()}});
    return Json{{"numbers", numbers}};
}

Json VanityService::purchase(const AuthUser &user, const Json &body)
{
    const auto wexaNo = intField(body, "wexa_no", 1, INT64_MAX);
    auto offer = _ctx.db.prepare("SELECT price_cents FROM biz_vanity WHERE wexa_no=?");
    offer.bind(1, wexaNo);
    if (!offer.executeStep())
        throw ApiError(code::bizNotFound, "number not for sale");
    const auto price = offer.getColumn(0).getInt64();

    Transaction tx(_ctx.db);
    // The test and the change are one statement. It changes no row when anyone holds the number,
    // the buyer included.
    auto take = _ctx.db.prepare("UPDATE users SET wexa_no=?1 WHERE id=?2 AND NOT EXISTS(SELECT 1 "
                                "FROM users WHERE wexa_no=?1)");
    take.bind(1, wexaNo);
    take.bind(2, user.userId);
    int taken = 0;
    try {
        taken = take.exec();
    } catch (const ConstraintError &) {
        // Bought at the same moment through another node: the unique number decides.
    }
    // A number that was already held and one lost to a concurrent buyer both arrive here with
    // taken still 0, before a sale is recorded.
    if (taken == 0)
        throw ApiError(code::outOfStock, "该靓号已被购买");
    auto sale = _ctx.db.prepare("INSERT INTO biz_vanity_sales(id, wexa_no, buyer_id, old_wexa_no, "
                                "price_cents, created_at) VALUES(?, ?, ?, ?, ?, ?)");
    sale.bind(1, newId("v"));
    sale.bind(2, wexaNo);
    sale.bind(3, user.userId);
    // The users row has the new number by now; the AuthUser still carries the one from before the
    // purchase.
    sale.bind(4, user.wexaNo);
    sale.bind(5, price);
    sale.bind(6, _ctx.clock.nowMs());
    sale.exec();
    tx.commit();
    return Json{{"wexa_no", wexaNo}};
}

} // namespace wexa::server::biz
