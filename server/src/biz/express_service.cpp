/*
 * Stores each user's tracked parcels and their timelines in two SQLite tables. The constructor
 * creates the tables, so the other methods can rely on them. Methods that take a record id call
 * requireOwn before they read or change anything under it, while list and add work from the user's
 * own id. Refusals leave as ApiError; times come from the server clock, not from the request.
 */
#include "express_service.h"

#include "biz_common.h"
#include "errors.h"

namespace wexa::server::biz
{

namespace
{
// express_id carries no foreign key, so the database does not clear events when their record goes;
// remove() does that itself.
const char *const expressSchema = R"sql(
CREATE TABLE IF NOT EXISTS biz_express(
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  tracking_no TEXT NOT NULL,
  carrier TEXT NOT NULL,
  note TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS biz_express_owner ON biz_express(owner_id, created_at);
CREATE TABLE IF NOT EXISTS biz_express_events(
  id TEXT PRIMARY KEY,
  express_id TEXT NOT NULL,
  description TEXT NOT NULL,
  occurred_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS biz_express_events_record ON biz_express_events(express_id);
)sql";

// Expects a COUNT query with one text placeholder. Such a query yields a row even when nothing
// matches, so the step result needs no check.
std::int64_t countOf(Database &db, const char *sql, const std::string &key)
{
    auto q = db.prepare(sql);
    q.bind(1, key);
    q.executeStep();
    return q.getColumn(0).getInt64();
}
} // namespace

ExpressService::ExpressService(ServerContext &ctx) : _ctx(ctx)
{
    // IF NOT EXISTS in the schema lets this run on every start without touching existing rows.
    ensureTables(_ctx.db, expressSchema);
}

// Tells an unknown id (not found) from another user's record (forbidden), and returns quietly only
// for the owner.
void ExpressService::requireOwn(const AuthUser &user, const std::string &id)
{
    auto q = _ctx.db.prepare("SELECT owner_id FROM biz_express WHERE id=?");
    q.bind(1, id);
    if (!q.executeStep())
        throw ApiError(code::bizNotFound, "record not found");
    if (q.getColumn(0).getString() != user.userId)
        throw ApiError(code::bizForbidden, "not your record");
}

Json ExpressService::list(const AuthUser &user)
{
    // The id settles the order of records created in the same millisecond. There is no LIMIT
    // because add() stops at maxRecords.
    auto q = _ctx.db.prepare("SELECT id, tracking_no, carrier, note, created_at FROM biz_express "
                             "WHERE owner_id=? ORDER BY created_at DESC, id");
    q.bind(1, user.userId);
    Json records = Json::array();
    while (q.executeStep())
        records.push_back(Json{{"id", q.getColumn(0).getString()},
                               {"tracking_no", q.getColumn(1).getString()},
                               {"carrier", q.getColumn(2).getString()},
                               {"note", q.getColumn(3).getString()},
                               {"created_at", q.getColumn(4).getInt64()}});
    return Json{{"records", records}};
}

Json ExpressService::add(const AuthUser &user, const Json &body)
{
    const auto trackingNo = requiredText(body, "tracking_no", 40);
    const auto carrier = requiredText(body, "carrier", 30);
    const auto note = optionalText(body, "note", 100);
    // The count is taken before the insert, hence >=: with 199 records one more is accepted, with
    // 200 the request is refused.
    if (countOf(_ctx.db, "SELECT COUNT(*) FROM biz_express WHERE owner_id=?", user.userId) >=
        maxRecords)
        throw ApiError(code::bizRefused, "快递记录已达上限，请先删除旧记录");
    const auto id = newId("x");
    // Read once, so that the stored time and the returned one are the same.
    const auto now = _ctx.clock.nowMs();
    auto q = _ctx.db.prepare("INSERT INTO biz_express(id, owner_id, tracking_no, carrier, note, "
                             "created_at) VALUES(?, ?, ?, ?, ?, ?)");
    q.bind(1, id);
    q.bind(2, user.userId);
    q.bind(3, trackingNo);
    q.bind(4, carrier);
    q.bind(5, note);
    q.bind(6, now);
    q.exec();
    return Json{{"record", Json{{"id", id},
                                {"tracking_no", trackingNo},
                                {"carrier", carrier},
                                {"note", note},
                                {"created_at", now}}}};
}

void ExpressService::remove(const AuthUser &user, const std::string &id)
{
    requireOwn(user, id);
    // Both deletes share a transaction, so a record never disappears while its events stay behind
    // as unreachable rows.
    Transaction tx(_ctx.db);
    for (const char *sql : {"DELETE FROM biz_express_events WHERE express_id=?",
                            "DELETE FROM biz_express WHERE id=?"}) {
        auto q = _ctx.db.prepare(sql);
        q.bind(1, id);
        q.exec();
    }
    tx.commit();
}

// Events with the same millisecond fall back to rowid, which puts the later insert first.
Json ExpressService::events(const AuthUser &user, const std::string &id)
{
    requireOwn(user, id);
    // Newest first: the top of the timeline is where the parcel is now.
    auto q = _ctx.db.prepare("SELECT id, description, occurred_at FROM biz_express_events WHERE "
                             "express_id=? ORDER BY occurred_at DESC, rowid DESC");
    q.bind(1, id);
    Json events = Json::array();
    while (q.executeStep())
        events.push_back(Json{{"id", q.getColumn(0).getString()},
                              {"description", q.getColumn(1).getString()},
                              {"occurred_at", q.getColumn(2).getInt64()}});
    return Json{{"events", events}};
}

// The description is checked before ownership, so a bad body is reported even when the record does
// not exist. The limit counts events per record, not per user.
void ExpressService::addEvent(const AuthUser &user, const std::string &id, const Json &body)
{
    const auto description = requiredText(body, "description", 200);
    requireOwn(user, id);
    if (countOf(_ctx.db, "SELECT COUNT(*) FROM biz_express_events WHERE express_id=?", id) >=
        maxEvents)
        throw ApiError(code::bizRefused, "轨迹条数已达上限");
    auto q = _ctx.db.prepare("INSERT INTO biz_express_events(id, express_id, description, "
                             "occurred_at) VALUES(?, ?, ?, ?)");
    q.bind(1, newId("e"));
    q.bind(2, id);
    q.bind(3, description);
    q.bind(4, _ctx.clock.nowMs());
    q.exec();
}

void ExpressService::removeEvent(const AuthUser &user, const std::string &id,
                                 const std::string &eventId)
{
    requireOwn(user, id);
    // requireOwn vouches for the record only. Without the express_id condition, a user could name
    // an own record together with an event of somebody else's.
    auto q = _ctx.db.prepare("DELETE FROM biz_express_events WHERE id=? AND express_id=?");
    q.bind(1, eventId);
    q.bind(2, id);
    // No deleted row means that the event is unknown or belongs to another record; both are
    // reported alike.
    if (q.exec() == 0)
        throw ApiError(code::bizNotFound, "event not found");
}

} // namespace wexa::server::biz
