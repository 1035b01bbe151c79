/*
 * Manages parcel lockers: an owner creates a locker with numbered compartments, deposits parcels
 * into them and hands them out against a pickup code. A parcel is waiting at status 0 and picked
 * up at status 1; the latter stays as history until the locker is deleted. Free compartments are
 * not stored anywhere but follow from the waiting rows, so a pickup frees both compartment and
 * code just by changing the status. Methods that take a locker id from the request pass through
 * requireOwn first.
 */
#include "locker_service.h"

#include "biz_common.h"
#include "crypto.h"
#include "errors.h"
#include "validate.h"

namespace wexa::server::biz
{

namespace
{
// The partial unique indexes are the rules themselves: one waiting parcel per compartment,
// and a pickup code names at most one waiting parcel of a locker.
const char *const lockerSchema = R"sql(
CREATE TABLE IF NOT EXISTS biz_lockers(
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  name TEXT NOT NULL,
  address TEXT NOT NULL,
  slots INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS biz_lockers_owner ON biz_lockers(owner_id);
CREATE TABLE IF NOT EXISTS biz_locker_parcels(
  id TEXT PRIMARY KEY,
  locker_id TEXT NOT NULL,
  slot_no INTEGER NOT NULL,
  tracking_no TEXT NOT NULL,
  carrier TEXT NOT NULL,
  phone TEXT NOT NULL,
  pickup_code TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  stored_at INTEGER NOT NULL,
  picked_at INTEGER);
CREATE UNIQUE INDEX IF NOT EXISTS biz_locker_slot_taken
  ON biz_locker_parcels(locker_id, slot_no) WHERE status = 0;
CREATE UNIQUE INDEX IF NOT EXISTS biz_locker_code_waiting
  ON biz_locker_parcels(locker_id, pickup_code) WHERE status = 0;
)sql";

// The fifth column counts waiting parcels only; remove() depends on that through the "stored"
// field.
const char *const lockerSelect =
    "SELECT l.id, l.name, l.address, l.slots, (SELECT COUNT(*) FROM biz_locker_parcels p WHERE "
    "p.locker_id = l.id AND p.status = 0), l.created_at FROM biz_lockers l ";

// Column order must follow lockerSelect. The status is a constant 0, not read from the table.
Json readLocker(Statement &q)
{
    return Json{{"id", q.getColumn(0).getString()},       {"name", q.getColumn(1).getString()},
                {"address", q.getColumn(2).getString()},  {"slots", q.getColumn(3).getInt()},
                {"stored", q.getColumn(4).getInt()},      {"status", 0},
                {"created_at", q.getColumn(5).getInt64()}};
}

const char *const parcelSelect =
    "SELECT id, locker_id, slot_no, tracking_no, carrier, phone, pickup_code, status, stored_at, "
    "picked_at FROM biz_locker_parcels ";

// picked_at is NULL until pickup, and the key is then left out of the JSON rather than sent as
// null.
Json readParcel(Statement &q)
{
    Json parcel{
        {"id", q.getColumn(0).getString()},          {"locker_id", q.getColumn(1).getString()},
        {"slot_no", q.getColumn(2).getInt()},        {"tracking_no", q.getColumn(3).getString()},
        {"carrier", q.getColumn(4).getString()},     {"phone", q.getColumn(5).getString()},
        {"pickup_code", q.getColumn(6).getString()}, {"status", q.getColumn(7).getInt()},
        {"stored_at", q.getColumn(8).getInt64()}};
    if (!q.getColumn(9).isNull())
        parcel["picked_at"] = q.getColumn(9).getInt64();
    return parcel;
}
} // namespace

LockerService::LockerService(ServerContext &ctx) : _ctx(ctx)
{
    ensureTables(_ctx.db, lockerSchema);
}

// Hands back the number of compartments along with the ownership check, which saves deposit() a
// second query.
int LockerService::requireOwn(const AuthUser &user, const std::string &lockerId)
{
    auto q = _ctx.db.prepare("SELECT owner_id, slots FROM biz_lockers WHERE id=?");
    q.bind(1, lockerId);
    if (!q.executeStep())
        throw ApiError(code::bizNotFound, "locker not found");
    if (q.getColumn(0).getString() != user.userId)
        throw ApiError(code::bizForbidden, "not your locker");
    return q.getColumn(1).getInt();
}

// For ids already known to exist, from requireOwn or a fresh insert: the step result is not
// checked, and neither is ownership.
Json LockerService::lockerJson(const std::string &lockerId)
{
    auto q = _ctx.db.prepare(std::string(lockerSelect).append("WHERE l.id=?").c_str());
    q.bind(1, lockerId);
    q.executeStep();
    return readLocker(q);
}

// Same precondition as lockerJson. The result contains the pickup code.
Json LockerService::parcelJson(const std::string &parcelId)
{
    auto q = _ctx.db.prepare(std::string(parcelSelect).append("WHERE id=?").c_str());
    q.bind(1, parcelId);
    q.executeStep();
    return readParcel(q);
}

Json LockerService::list(const AuthUser &user)
{
    auto q = _ctx.db.prepare(
        std::string(lockerSelect).append("WHERE l.owner_id=? ORDER BY l.created_at, l.id").c_str());
    q.bind(1, user.userId);
    Json lockers = Json::array();
    while (q.executeStep())
        lockers.push_back(readLocker(q));
    return Json{{"lockers", lockers}};
}

// The whole body is validated before the owner's lockers are counted, so faulty input is reported
// ahead of a reached limit.
Json LockerService::create(const AuthUser &user, const Json &body)
{
    const auto name = requiredText(body, "name", 40);
    const auto address = optionalText(body, "address", 100);
    const auto slots = intField(body, "slots", 1, maxSlots);
    auto count = _ctx.db.prepare("SELECT COUNT(*) FROM biz_lockers WHERE owner_id=?");
    count.bind(1, user.userId);
    count.executeStep();
    if (count.getColumn(0).getInt() >= maxLockers)
        throw ApiError(code::bizRefused, "柜机数量已达上限");
    const auto id = newId("l");
    auto q = _ctx.db.prepare("INSERT INTO biz_lockers(id, owner_id, name, address, slots, "
                             "created_at) VALUES(?, ?, ?, ?, ?, ?)");
    q.bind(1, id);
    q.bind(2, user.userId);
    q.bind(3, name);
    q.bind(4, address);
    q.bind(5, slots);
    q.bind(6, _ctx.clock.nowMs());
    q.exec();
    return Json{{"locker", lockerJson(id)}};
}

void LockerService::remove(const AuthUser &user, const std::string &lockerId)
{
    requireOwn(user, lockerId);
    // Only waiting parcels block the deletion. Picked-up ones do not, and their rows go together
    // with the locker below.
    if (lockerJson(lockerId)["stored"].get<int>() > 0)
        throw ApiError(code::bizRefused, "柜机内还有包裹待取，暂不能删除");
    // One transaction for both tables, so that no parcel rows are left pointing at a deleted
    // locker.
    Transaction tx(_ctx.db);
    for (const char *sql : {"DELETE FROM biz_locker_parcels WHERE locker_id=?",
                            "DELETE FROM biz_lockers WHERE id=?"}) {
        auto q = _ctx.db.prepare(sql);
        q.bind(1, lockerId);
        q.exec();
    }
    tx.commit();
}

// The CASE gives all picked-up parcels the same key, so only their time orders them. Waiting
// parcels in compartments 3 and 1 plus two picked up at 50 and 70 come out as 1, 3, 70, 50. The
// limit of 200 cuts the oldest history first, because waiting parcels lead.
Json LockerService::detail(const AuthUser &user, const std::string &lockerId)
{
    requireOwn(user, lockerId);
    // Waiting parcels by compartment, then the history, latest first.
    auto q = _ctx.db.prepare(std::string(parcelSelect)
                                 .append("WHERE locker_id=? ORDER BY status <> 0, "
                                         "CASE WHEN status = 0 THEN slot_no ELSE 0 END, "
                                         "COALESCE(picked_at, stored_at) DESC LIMIT 200")
                                 .c_str());
    q.bind(1, lockerId);
    Json parcels = Json::array();
    while (q.executeStep())
        parcels.push_back(readParcel(q));
    return Json{{"locker", lockerJson(lockerId)}, {"parcels", parcels}};
}

// Validates the body, settles on a compartment, draws a code and inserts the parcel. The new row
// takes status 0 by default, which is what makes it count as waiting in the queries and unique
// indexes.
Json LockerService::deposit(const AuthUser &user, const std::string &lockerId, const Json &body)
{
    const auto trackingNo = requiredText(body, "tracking_no", 40);
    const auto carrier = optionalText(body, "carrier", 30);
    const auto phone = optionalText(body, "phone", 11);
    // The phone is optional, so only a filled one has to pass the format check.
    if (!phone.empty() && !isPhone(phone))
        throw ApiError(code::badRequest, "phone must be an 11-digit mobile number");
    const auto slots = requireOwn(user, lockerId);
    // 0 is not a compartment but asks for the lowest free one.
    auto slot = intField(body, "slot_no", 0, maxSlots);
    // intField knows only the general maximum; this particular locker may have fewer compartments.
    if (slot > slots)
        throw ApiError(code::bizRefused, "格口不存在");

    // Choosing the compartment, drawing the code and inserting belong to one transaction.
    Transaction tx(_ctx.db);
    auto taken = _ctx.db.prepare(
        "SELECT 1 FROM biz_locker_parcels WHERE locker_id=? AND slot_no=? AND status=0");
    if (slot == 0) {
        // Stops at the first number without a waiting parcel: with three compartments and 1 and 2
        // taken, slot becomes 3. If all are taken it stays 0, which the check after the loop
        // reports as full.
        for (int n = 1; n <= slots && slot == 0; ++n) {
            // SQLite does not accept new bindings on a statement that has been stepped until it is
            // reset.
            taken.reset();
            taken.bind(1, lockerId);
            taken.bind(2, n);
            if (!taken.executeStep())
                slot = n;
        }
        if (slot == 0)
            throw ApiError(code::bizRefused, "柜机已满，没有空闲格口");
    } else {
        taken.bind(1, lockerId);
        taken.bind(2, slot);
        if (taken.executeStep())
            throw ApiError(code::bizRefused, "格口已被占用");
    }
    // Codes of waiting parcels differ within a locker; draw again on the rare clash.
    auto clash = _ctx.db.prepare(
        "SELECT 1 FROM biz_locker_parcels WHERE locker_id=? AND pickup_code=? AND status=0");
    std::string pickupCode;
    // The code of a picked-up parcel may be drawn again, since only waiting rows count as a clash.
    // pickup() has to allow for such repeats.
    do {
        pickupCode = crypto::randomDigits(6);
        clash.reset();
        clash.bind(1, lockerId);
        clash.bind(2, pickupCode);
    } while (clash.executeStep());

    const auto id = newId("p");
    auto q =
        _ctx.db.prepare("INSERT INTO biz_locker_parcels(id, locker_id, slot_no, tracking_no, "
                        "carrier, phone, pickup_code, stored_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, id);
    q.bind(2, lockerId);
    q.bind(3, slot);
    q.bind(4, trackingNo);
    q.bind(5, carrier);
    q.bind(6, phone);
    q.bind(7, pickupCode);
    q.bind(8, _ctx.clock.nowMs());
    try {
        q.exec();
    } catch (const ConstraintError &) {
        // Taken by a parcel stored at the same moment (maybe through another node).
        throw ApiError(code::bizRefused, "格口已被占用");
    }
    tx.commit();
    // Read back after the commit, so the depositor receives the pickup code and the compartment
    // chosen.
    return Json{{"parcel", parcelJson(id)}};
}

// Looks the parcel up by code, then marks it in a separate conditional update, so that an unknown
// code and an already used one get different answers.
Json LockerService::pickup(const AuthUser &user, const std::string &lockerId, const Json &body)
{
    const auto pickupCode = textField(body, "pickup_code", 16);
    // Only the locker's operator opens compartments: six digits are too few to let anyone try.
    requireOwn(user, lockerId);
    // Sorting by status puts a waiting parcel ahead of picked-up ones with the same code. If only
    // old ones match, the one stored last is found and the update below reports it as already
    // taken.
    auto find = _ctx.db.prepare("SELECT id FROM biz_locker_parcels WHERE locker_id=? AND "
                                "pickup_code=? ORDER BY status, stored_at DESC LIMIT 1");
    find.bind(1, lockerId);
    find.bind(2, pickupCode);
    // A mistyped code is a refusal the person at the locker reads as is, not a missing record.
    if (!find.executeStep())
        throw ApiError(code::bizRefused, "取件码无效");
    const auto id = find.getColumn(0).getString();
    // With status=0 in the condition, only one of two simultaneous pickups changes the row; the
    // other changes none and is refused. The new status also takes the row out of both partial
    // indexes, so compartment and code can be used again.
    auto take = _ctx.db.prepare(
        "UPDATE biz_locker_parcels SET status=1, picked_at=? WHERE id=? AND status=0");
    take.bind(1, _ctx.clock.nowMs());
    take.bind(2, id);
    if (take.exec() == 0)
        throw ApiError(code::bizRepeated, "包裹已被取走");
    return Json{{"parcel", parcelJson(id)}};
}

} // namespace wexa::server::biz
