/*
 * Stores and serves mail in one table, where a mail is a single row seen from two sides: the sent
 * box selects by from_id, the inbox by to_id. Sending checks the fields, then the recipient, then
 * the recipient's block list, and only then inserts. Marking read later fills read_at once. Rows
 * refer to users by id, and the public numbers are joined in when a box is listed.
 */
#include "mail_service.h"

#include "biz_common.h"
#include "errors.h"
#include "users.h"
#include "validate.h"

namespace wexa::server::biz
{

namespace
{
// read_at stays NULL until the recipient marks the mail read. Each index pairs a user column with
// created_at, matching the filter and sort of list.
const char *const mailSchema = R"sql(
CREATE TABLE IF NOT EXISTS biz_mails(
  id TEXT PRIMARY KEY,
  from_id TEXT NOT NULL,
  to_id TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  read_at INTEGER,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS biz_mails_to ON biz_mails(to_id, created_at);
CREATE INDEX IF NOT EXISTS biz_mails_from ON biz_mails(from_id, created_at);
)sql";
} // namespace

MailService::MailService(ServerContext &ctx) : _ctx(ctx)
{
    ensureTables(_ctx.db, mailSchema);
}

Json MailService::list(const AuthUser &user, bool sent)
{
    // Numbers are read at listing time, so a changed Wexa number shows everywhere.
    auto q = _ctx.db.prepare(
        std::string("SELECT m.id, f.wexa_no, t.wexa_no, m.subject, m.body, m.read_at, "
                    "m.created_at FROM biz_mails m JOIN users f ON f.id = m.from_id "
                    "JOIN users t ON t.id = m.to_id WHERE ")
            .append(sent ? "m.from_id" : "m.to_id")
            .append(" = ? ORDER BY m.created_at DESC, m.id LIMIT 200")
            .c_str());
    // Only the column name is spliced into the SQL, picked from two literals; the user id is
    // bound.
    q.bind(1, user.userId);
    Json mails = Json::array();
    while (q.executeStep()) {
        Json mail{{"id", q.getColumn(0).getString()},
                  {"from_wexa_no", q.getColumn(1).getInt64()},
                  {"to_wexa_no", q.getColumn(2).getInt64()},
                  {"subject", q.getColumn(3).getString()},
                  {"body", q.getColumn(4).getString()}};
        // An unread mail has no read_at key in the answer, rather than a null one.
        if (!q.getColumn(5).isNull())
            mail["read_at"] = q.getColumn(5).getInt64();
        mail["created_at"] = q.getColumn(6).getInt64();
        mails.push_back(std::move(mail));
    }
    return Json{{"mails", mails}};
}

void MailService::send(const AuthUser &user, const Json &body)
{
    const auto toWexaNo = intField(body, "to_wexa_no", 1, INT64_MAX);
    const auto subject = requiredText(body, "subject", 100);
    const auto text = requiredText(body, "body", 5000, true);
    const auto recipient = userByWexaNo(_ctx.db, toWexaNo);
    // An unknown number and a deleted account give the same error.
    if (!recipient || recipient->deleted)
        throw ApiError(code::userNotFound, "收件人 Wexa号不存在");
    // Looked up from the recipient's side: user_id is the one who blocked, blocked_id the sender.
    // A block the sender has set does not stop the mail.
    auto blocked = _ctx.db.prepare("SELECT 1 FROM blocks WHERE user_id=? AND blocked_id=?");
    blocked.bind(1, recipient->id);
    blocked.bind(2, user.userId);
    if (blocked.executeStep())
        throw ApiError(code::blocked, "对方已将你加入黑名单");
    auto q = _ctx.db.prepare("INSERT INTO biz_mails(id, from_id, to_id, subject, body, created_at) "
                             "VALUES(?, ?, ?, ?, ?, ?)");
    q.bind(1, newId("m"));
    q.bind(2, user.userId);
    q.bind(3, recipient->id);
    q.bind(4, subject);
    q.bind(5, text);
    q.bind(6, _ctx.clock.nowMs());
    q.exec();
}

void MailService::markRead(const AuthUser &user, const std::string &mailId)
{
    auto q = _ctx.db.prepare("SELECT from_id, to_id FROM biz_mails WHERE id=?");
    q.bind(1, mailId);
    // A stranger learns nothing about someone else's mail.
    if (!q.executeStep() ||
        (q.getColumn(0).getString() != user.userId && q.getColumn(1).getString() != user.userId))
        throw ApiError(code::bizNotFound, "mail not found");
    // The sender may know the mail exists, so he gets a forbidden error here instead of not found.
    if (q.getColumn(1).getString() != user.userId)
        throw ApiError(code::bizForbidden, "only the recipient marks a mail read");
    // A repeated call matches no row and still succeeds.
    auto mark = _ctx.db.prepare("UPDATE biz_mails SET read_at=? WHERE id=? AND read_at IS NULL");
    mark.bind(1, _ctx.clock.nowMs());
    mark.bind(2, mailId);
    mark.exec();
}

} // namespace wexa::server::biz
