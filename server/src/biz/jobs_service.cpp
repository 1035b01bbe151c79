/*
 * Runs the job board on two tables, one for positions and one for applications to them. A position
 * starts open and can be closed once; an application starts waiting and is approved or rejected
 * once. Methods that change an existing row first read its owner and status, so that each refusal
 * gets its own error code. Positions are returned through one shared SELECT and readJob, which
 * keeps their JSON the same in lists and after creation.
 */
#include "jobs_service.h"

#include "biz_common.h"
#include "errors.h"

namespace wexa::server::biz
{

namespace
{
// Both status columns default to 0, which means open for a position and waiting for an
// application; inserts rely on that and leave them out. UNIQUE(job_id, applicant_id) is what
// limits a user to one application per position.
const char *const jobsSchema = R"sql(
CREATE TABLE IF NOT EXISTS biz_jobs(
  id TEXT PRIMARY KEY,
  publisher_id TEXT NOT NULL,
  title TEXT NOT NULL,
  company TEXT NOT NULL,
  city TEXT NOT NULL,
  salary TEXT NOT NULL,
  description TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS biz_jobs_publisher ON biz_jobs(publisher_id);
CREATE TABLE IF NOT EXISTS biz_job_applications(
  id TEXT PRIMARY KEY,
  job_id TEXT NOT NULL,
  applicant_id TEXT NOT NULL,
  message TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  UNIQUE(job_id, applicant_id));
)sql";

// ?1 is the viewer (for "applied").
const char *const jobColumns =
    "SELECT j.id, j.publisher_id, u.wexa_no, j.title, j.company, j.city, j.salary, "
    "j.description, j.status, EXISTS(SELECT 1 FROM biz_job_applications a WHERE a.job_id = j.id "
    "AND a.applicant_id = ?1), j.created_at FROM biz_jobs j JOIN users u ON u.id = j.publisher_id ";

// Reads by index, so the order must match jobColumns exactly: a column added in the middle there
// shifts every index after it here. The statement must already stand on a row.
Json readJob(Statement &q)
{
    return Json{{"id", q.getColumn(0).getString()},
                {"publisher_id", q.getColumn(1).getString()},
                {"publisher_wexa_no", q.getColumn(2).getInt64()},
                {"title", q.getColumn(3).getString()},
                {"company", q.getColumn(4).getString()},
                {"city", q.getColumn(5).getString()},
                {"salary", q.getColumn(6).getString()},
                {"description", q.getColumn(7).getString()},
                {"status", q.getColumn(8).getInt()},
                {"applied", q.getColumn(9).getInt() != 0},
                {"created_at", q.getColumn(10).getInt64()}};
}

// The two facts that apply() and close() need for their checks: who published the position, and
// whether it is still open (status 0).
struct JobRow {
    std::string publisherId;
    int status = 0;
};

// Gives a missing position its own error here, so callers can use the row without checking it.
JobRow requireJob(Database &db, const std::string &jobId)
{
    auto q = db.prepare("SELECT publisher_id, status FROM biz_jobs WHERE id=?");
    q.bind(1, jobId);
    if (!q.executeStep())
        throw ApiError(code::bizNotFound, "job not found");
    return {q.getColumn(0).getString(), q.getColumn(1).getInt()};
}
} // namespace

JobsService::JobsService(ServerContext &ctx) : _ctx(ctx)
{
    ensureTables(_ctx.db, jobsSchema);
}

// Reads one position as the viewer sees it. ?1 is already used inside jobColumns, so the appended
// condition has to start at ?2. The position and its publisher's user row must exist, as the step
// result is not checked.
Json JobsService::jobJson(const std::string &jobId, const std::string &viewerId)
{
    auto q = _ctx.db.prepare(std::string(jobColumns).append("WHERE j.id = ?2").c_str());
    q.bind(1, viewerId);
    q.bind(2, jobId);
    q.executeStep();
    return readJob(q);
}

// Positions of deleted users are left out. The sort key j.status <> 0 is 0 for open and 1 for
// closed, so an open position from time 10 comes before a closed one from time 50. At most 200 are
// returned.
Json JobsService::list(const AuthUser &user, bool mine)
{
    // Open positions first, newest first within each state.
    auto q = _ctx.db.prepare(std::string(jobColumns)
                                 .append("WHERE u.deleted = 0 AND (?2 = 0 OR j.publisher_id = ?1) "
                                         "ORDER BY j.status <> 0, j.created_at DESC LIMIT 200")
                                 .c_str());
    q.bind(1, user.userId);
    // With 0 the first half of the OR holds for every row, so all publishers are listed; with 1
    // only rows whose publisher is ?1 remain. The same ?1 also drives the "applied" flag.
    q.bind(2, mine ? 1 : 0);
    Json jobs = Json::array();
    while (q.executeStep())
        jobs.push_back(readJob(q));
    return Json{{"jobs", jobs}};
}

// Inserts first and then reads the row back through jobJson, so the answer also carries the status
// default and the publisher's number, which the body does not contain.
Json JobsService::create(const AuthUser &user, const Json &body)
{
    const auto id = newId("j");
    auto q = _ctx.db.prepare("INSERT INTO biz_jobs(id, publisher_id, title, company, city, salary, "
                             "description, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, id);
    q.bind(2, user.userId);
    q.bind(3, requiredText(body, "title", 60));
    q.bind(4, requiredText(body, "company", 60));
    q.bind(5, optionalText(body, "city", 30));
    q.bind(6, optionalText(body, "salary", 30));
    q.bind(7, optionalText(body, "description", 2000, true));
    q.bind(8, _ctx.clock.nowMs());
    q.exec();
    return Json{{"job", jobJson(id, user.userId)}};
}

// The checks run from general to specific: the position must exist, belong to someone else and be
// open. A repeated application is not looked up beforehand but left to the insert.
void JobsService::apply(const AuthUser &user, const std::string &jobId, const Json &body)
{
    const auto message = optionalText(body, "message", 500, true);
    const auto job = requireJob(_ctx.db, jobId);
    if (job.publisherId == user.userId)
        throw ApiError(code::bizForbidden, "cannot apply to one's own position");
    if (job.status != 0)
        throw ApiError(code::bizRefused, "该职位已关闭");
    auto q = _ctx.db.prepare("INSERT INTO biz_job_applications(id, job_id, applicant_id, "
                             "message, created_at) VALUES(?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
    q.bind(1, newId("a"));
    q.bind(2, jobId);
    q.bind(3, user.userId);
    q.bind(4, message);
    q.bind(5, _ctx.clock.nowMs());
    // The unique constraint turns a second application into an insert of no rows. The first row
    // keeps its place whatever was decided, so a rejected user cannot apply to that position
    // again.
    if (q.exec() == 0)
        throw ApiError(code::bizRepeated, "already applied");
}

// Closing stops new applications only. decide() does not look at the position's status, so those
// already sent can still be approved or rejected.
void JobsService::close(const AuthUser &user, const std::string &jobId)
{
    const auto job = requireJob(_ctx.db, jobId);
    if (job.publisherId != user.userId)
        throw ApiError(code::bizForbidden, "only the publisher closes a position");
    if (job.status != 0)
        throw ApiError(code::bizRepeated, "already closed");
    auto q = _ctx.db.prepare("UPDATE biz_jobs SET status=1 WHERE id=?");
    q.bind(1, jobId);
    q.exec();
}

// One bound value serves both sides of the OR. Since apply() refuses the publisher's own
// positions, a row is either sent or received, and comparing applicant_id with the user tells
// which. The newest 200 are returned, both kinds mixed.
Json JobsService::applications(const AuthUser &user)
{
    auto q = _ctx.db.prepare(
        "SELECT a.id, a.job_id, j.title, a.applicant_id, u.wexa_no, a.message, a.status, "
        "a.created_at FROM biz_job_applications a JOIN biz_jobs j ON j.id = a.job_id "
        "JOIN users u ON u.id = a.applicant_id WHERE a.applicant_id = ?1 OR j.publisher_id = ?1 "
        "ORDER BY a.created_at DESC, a.id LIMIT 200");
    q.bind(1, user.userId);
    Json list = Json::array();
    while (q.executeStep())
        list.push_back(Json{{"id", q.getColumn(0).getString()},
                            {"job_id", q.getColumn(1).getString()},
                            {"job_title", q.getColumn(2).getString()},
                            {"applicant_id", q.getColumn(3).getString()},
                            {"applicant_wexa_no", q.getColumn(4).getInt64()},
                            {"message", q.getColumn(5).getString()},
                            {"status", q.getColumn(6).getInt()},
                            {"created_at", q.getColumn(7).getInt64()}});
    return Json{{"applications", list}};
}

// The application does not store the publisher, so the right to decide is read from the position
// it was sent to.
void JobsService::decide(const AuthUser &user, const std::string &applicationId, bool approve)
{
    auto q = _ctx.db.prepare("SELECT j.publisher_id, a.status FROM biz_job_applications a JOIN "
                             "biz_jobs j ON j.id = a.job_id WHERE a.id=?");
    q.bind(1, applicationId);
    if (!q.executeStep())
        throw ApiError(code::bizNotFound, "application not found");
    if (q.getColumn(0).getString() != user.userId)
        throw ApiError(code::bizForbidden, "only the publisher decides");
    // Any status but 0 is final: an approval cannot later become a rejection, nor the reverse.
    if (q.getColumn(1).getInt() != 0)
        throw ApiError(code::bizRepeated, "already decided");
    // Repeating status=0 in the update keeps a decision made since the read above from being
    // overwritten.
    auto set = _ctx.db.prepare("UPDATE biz_job_applications SET status=? WHERE id=? AND status=0");
    // 1 stands for approved, 2 for rejected.
    set.bind(1, approve ? 1 : 2);
    set.bind(2, applicationId);
    set.exec();
}

} // namespace wexa::server::biz
