/*
 * Holds the parts of the store that do not depend on the engine: the schema migrations, the choice
 * of backend, the settings table, and the guards that end transactions and savepoints.
 * Database::open picks the backend from the target string, and the helpers here then work through
 * the virtual calls of Database. Transaction and Savepoint follow one pattern: the work is undone
 * when the guard goes out of scope, unless commit or release has succeeded before.
 */
#include "database.h"

#include "pg_database.h"
#include "sqlite_database.h"

#include <iterator>

namespace wexa::server
{

namespace
{
// The first migration. Several rules rest on its keys: a sender's clientMsgId can be stored once,
// a seq is used once per conversation, and sms_codes holds one code per phone and purpose. phone
// and direct_key are unique but may be NULL, and NULLs do not collide, so many rows can go without
// one.
const char *const schemaV1 = R"sql(
CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE users(
  id TEXT PRIMARY KEY,
  wexa_no INTEGER NOT NULL UNIQUE,
  phone TEXT UNIQUE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'user',
  status INTEGER NOT NULL DEFAULT 0,
  nickname TEXT NOT NULL DEFAULT '',
  avatar_file_id TEXT NOT NULL DEFAULT '',
  searchable_by_phone INTEGER NOT NULL DEFAULT 1,
  failed_logins INTEGER NOT NULL DEFAULT 0,
  locked_until INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE sessions(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  device_id TEXT NOT NULL,
  platform TEXT NOT NULL,
  name TEXT NOT NULL,
  app_version TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE INDEX sessions_user ON sessions(user_id, revoked);
CREATE TABLE refresh_tokens(
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id),
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);
CREATE TABLE sms_codes(
  phone TEXT NOT NULL,
  purpose TEXT NOT NULL,
  code_mac TEXT NOT NULL,
  sent_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(phone, purpose));
CREATE TABLE sms_log(phone TEXT NOT NULL, sent_at INTEGER NOT NULL);
CREATE INDEX sms_log_phone ON sms_log(phone, sent_at);
CREATE TABLE friends(
  user_id TEXT NOT NULL,
  friend_id TEXT NOT NULL,
  remark TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  PRIMARY KEY(user_id, friend_id));
CREATE TABLE friend_requests(
  id TEXT PRIMARY KEY,
  from_id TEXT NOT NULL,
  to_id TEXT NOT NULL,
  message TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE INDEX friend_requests_to ON friend_requests(to_id, status);
CREATE TABLE blocks(
  user_id TEXT NOT NULL,
  blocked_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(user_id, blocked_id));
CREATE TABLE conversations(
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  owner_id TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL DEFAULT '',
  announcement TEXT NOT NULL DEFAULT '',
  last_seq INTEGER NOT NULL DEFAULT 0,
  last_msg_at INTEGER,
  direct_key TEXT UNIQUE,
  created_at INTEGER NOT NULL,
  dissolved INTEGER NOT NULL DEFAULT 0);
CREATE TABLE members(
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  user_id TEXT NOT NULL,
  read_seq INTEGER NOT NULL DEFAULT 0,
  joined_at INTEGER NOT NULL,
  PRIMARY KEY(conversation_id, user_id));
CREATE INDEX members_user ON members(user_id);
CREATE TABLE messages(
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  seq INTEGER NOT NULL,
  sender_id TEXT NOT NULL,
  client_msg_id TEXT NOT NULL,
  type INTEGER NOT NULL,
  content TEXT NOT NULL,
  reply_to TEXT NOT NULL DEFAULT '',
  mentions TEXT NOT NULL DEFAULT '[]',
  server_ts INTEGER NOT NULL,
  state INTEGER NOT NULL DEFAULT 0,
  UNIQUE(conversation_id, seq),
  UNIQUE(sender_id, client_msg_id));
CREATE TABLE media(
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  mime TEXT NOT NULL,
  size INTEGER NOT NULL,
  duration INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE message_media(
  conversation_id TEXT NOT NULL,
  media_id TEXT NOT NULL,
  PRIMARY KEY(media_id, conversation_id));
CREATE TABLE group_invites(
  token TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL,
  created_by TEXT NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE TABLE reports(
  id INTEGER PRIMARY KEY,
  reporter_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  msg_id TEXT NOT NULL,
  reason TEXT NOT NULL,
  created_at INTEGER NOT NULL);
)sql";

// Presence follows who has written in a conversation; a rotated refresh token keeps its
// successor, sealed with itself, for the grace period.
const char *const schemaV2 = R"sql(
ALTER TABLE members ADD COLUMN wrote INTEGER NOT NULL DEFAULT 0;
UPDATE members SET wrote=1 WHERE EXISTS(SELECT 1 FROM messages WHERE
  messages.conversation_id=members.conversation_id AND messages.sender_id=members.user_id);
ALTER TABLE refresh_tokens ADD COLUMN rotated_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE refresh_tokens ADD COLUMN successor_hash TEXT NOT NULL DEFAULT '';
ALTER TABLE refresh_tokens ADD COLUMN sealed_successor TEXT NOT NULL DEFAULT '';
)sql";
} // namespace

// The position in the array is the order of application, and schemaV2 alters tables that schemaV1
// creates, so a new migration belongs at the end. The count follows from the array; the array is
// static, so the returned pointer stays valid.
const char *const *Database::migrations(int *count)
{
    static const char *const all[] = {schemaV1, schemaV2};
    *count = static_cast<int>(std::size(all));
    return all;
}

std::unique_ptr<Database> Database::open(const std::string &target)
{
    if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0)
        return std::make_unique<PgDatabase>(target);
    return std::make_unique<SqliteDatabase>(target);
}

std::optional<std::string> Database::setting(const std::string &key)
{
    auto q = prepare("SELECT value FROM settings WHERE key=?");
    q.bind(1, key);
    // No row gives an empty optional, which callers can tell apart from a setting stored as an
    // empty string.
    if (!q.executeStep())
        return std::nullopt;
    return q.getColumn(0).getString();
}

void Database::setSetting(const std::string &key, const std::string &value)
{
    // Insert and update are one statement, so an existing key is overwritten instead of being
    // refused by the primary key, and no separate lookup is needed that another process could
    // overtake.
    auto q = prepare("INSERT INTO settings(key, value) VALUES(?, ?) "
                     "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
    q.bind(1, key);
    q.bind(2, value);
    q.exec();
}

// The query must yield a row, as an aggregate such as COUNT(*) without GROUP BY does even on an
// empty table.
std::int64_t Database::queryInt(const std::string &query)
{
    auto q = prepare(query);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

Transaction::~Transaction()
{
    if (_done)
        return;
    // Destructors are noexcept by default, so an exception leaving this one would end the process,
    // and this often runs while another exception is already unwinding the stack.
    try {
        _db.rollback();
    } catch (const std::exception &) {
        // a connection that failed has dropped the transaction already
    }
}

// The flag is set only after the backend has committed. If the commit throws, the destructor still
// tries to roll back.
void Transaction::commit()
{
    _db.commit();
    _done = true;
}

namespace
{
// Every stored message takes a savepoint: SQLite keeps the two statements prepared instead of
// parsing them each time (PostgreSQL does not prepare them).
void runSavepointStatement(Database &db, const char *sql)
{
    if (db.isPostgres())
        db.exec(sql);
    else
        db.cached(sql).exec();
}
} // namespace

// Ownership is decided before begin, since inTransaction would be true afterwards, and it is kept
// for the guard's whole life. Nested guards share the name part; SQL resolves it to the newest
// savepoint, so they must end in reverse order, as scopes do.
Savepoint::Savepoint(Database &db) : _db(db), _own(!db.inTransaction())
{
    if (_own)
        _db.begin();
    else
        runSavepointStatement(_db, "SAVEPOINT part");
}

Savepoint::~Savepoint()
{
    if (_done)
        return;
    try {
        if (_own) {
            _db.rollback();
            return;
        }
        // ROLLBACK TO undoes the work but leaves the savepoint in place, so RELEASE has to follow;
        // otherwise the name would still hide an outer savepoint called part. The enclosing
        // transaction stays usable, even in PostgreSQL, which refuses further statements after an
        // error until such a rollback.
        _db.exec("ROLLBACK TO part");
        _db.exec("RELEASE part");
    } catch (const std::exception &) {
        // the enclosing transaction's rollback undoes it anyway
    }
}

// With a transaction of its own this commits for good. Inside another one it only merges the work
// into the enclosing transaction, whose rollback would still undo it.
void Savepoint::release()
{
    if (_own)
        _db.commit();
    else
        runSavepointStatement(_db, "RELEASE part");
    // Set last, so that a commit or RELEASE that throws leaves the undoing to the destructor.
    _done = true;
}

} // namespace wexa::server
