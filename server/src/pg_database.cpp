/*
 * Runs SQL written with SQLite's parameters and type names on one PostgreSQL connection. prepare()
 * and cached() translate a query and wrap it in a PgStatement, which collects the bound values and
 * sends them on its first step() or on exec(). They and PgDatabase::exec() take the connection
 * from connection(), which reopens a dropped one unless _transactionDepth, kept by begin(),
 * commit() and rollback(), says a transaction is open. The constructor connects and brings the
 * schema up to date before the object can be used.
 */
#include "pg_database.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <vector>

namespace wexa::server
{

namespace
{
// Which migrations and module tables exist is decided under this lock, so that nodes starting
// together do not create the same table twice.
constexpr const char *schemaLock = "SELECT pg_advisory_xact_lock(7046494)";

[[noreturn]] void fail(pg_conn *conn, const char *what)
{
    throw std::runtime_error(std::string("PostgreSQL ") + what + ": " + PQerrorMessage(conn));
}

struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Throws unless the result is a success.
Result checked(pg_conn *conn, PGresult *raw)
{
    // Owns the result from here on, so it is cleared on the throwing paths too. A null result,
    // which libpq returns when it could not send or had no memory, counts as a fatal error and
    // takes its message from the connection.
    Result result(raw);
    const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    const char *message = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn);
    const char *state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    // A duplicate key gets its own exception type, so that callers can tell a lost race for a
    // unique value from a broken statement.
    if (state && std::strcmp(state, "23505") == 0) // unique_violation
        throw ConstraintError(std::string("PostgreSQL: ") + message);
    throw std::runtime_error(std::string("PostgreSQL: ") + message);
}

constexpr Oid int8Type = 20;
constexpr Oid float8Type = 701;
constexpr Oid textType = 25;

// One query with its bound values and, after a run, its whole result in memory. The column readers
// look at row _row, so they may be called only after step() returned true.
class PgStatement final : public StatementBackend
{
public:
    // Prepared on the server on its first run when shared is set (the cache), else sent with
    // its text each time.
    PgStatement(pg_conn *conn, std::shared_ptr<PgDatabase::Prepared> shared)
        : _conn(conn), _shared(std::move(shared)), _types(_shared->query.types)
    {
        // Every parameter starts as NULL, so one that is never bound is sent as NULL.
        _values.resize(_types.size());
        _isNull.resize(_types.size(), true);
    }

    // Integers and reals are sent typed, so that "?1 < 1" and "created_at < ?1" agree on a
    // 64-bit parameter; text is left for the server to infer from where it is used.
    void bindInt(int index, std::int64_t value) override
    {
        set(index, std::to_string(value), int8Type);
    }
    void bindDouble(int index, double value) override
    {
        set(index, std::to_string(value), float8Type);
    }
    void bindText(int index, const std::string &value) override { set(index, value, 0); }
    void bindNull(int index) override
    {
        grow(index);
        _isNull[static_cast<std::size_t>(index - 1)] = true;
    }
    bool step() override
    {
        // The first call runs the query and stands on row 0; each later one moves a row on. With
        // two rows the calls return true, true, false.
        if (!_result)
            run();
        else
            ++_row;
        return _row < PQntuples(_result.get());
    }
    int exec() override
    {
        run();
        // The count arrives as text and is empty for commands that have none, such as CREATE
        // TABLE; those return 0.
        const char *rows = PQcmdTuples(_result.get());
        return *rows ? std::atoi(rows) : 0;
    }
    void reset() override
    {
        // Only the result is dropped. The bound values stay, and the next step() runs the query
        // again with them.
        _result.reset();
        _row = 0;
    }
    bool isNull(int column) override { return PQgetisnull(_result.get(), _row, column) != 0; }
    std::int64_t int64(int column) override
    {
        const char *value = PQgetvalue(_result.get(), _row, column);
        // Booleans arrive as "t" or "f". "t" becomes 1 here; "f" and the empty text of a NULL do
        // not parse and leave 0.
        if (*value == 't')
            return 1;
        std::int64_t out = 0;
        std::from_chars(value, value + std::strlen(value), out);
        return out;
    }
    double real(int column) override
    {
        return std::strtod(PQgetvalue(_result.get(), _row, column), nullptr);
    }
    std::string text(int column) override
    {
        return std::string(PQgetvalue(_result.get(), _row, column),
                           static_cast<std::size_t>(PQgetlength(_result.get(), _row, column)));
    }

private:
    void grow(int index)
    {
        if (index < 1)
            throw std::out_of_range("parameter index");
        // Indexes count from 1, so binding ?3 needs three slots. Slots skipped on the way stay
        // NULL.
        const auto size = static_cast<std::size_t>(index);
        if (_values.size() < size) {
            _values.resize(size);
            _isNull.resize(size, true);
            _types.resize(size, textType); // bound beyond what the text names
        }
    }
    void set(int index, std::string value, Oid type)
    {
        grow(index);
        const auto i = static_cast<std::size_t>(index - 1);
        _values[i] = std::move(value);
        _isNull[i] = false;
        // A text type marks a parameter the query never names, and it stays text whatever is
        // bound. Others take the type of the latest value, where 0 leaves the choice to the
        // server.
        if (_types[i] != textType)
            _types[i] = type;
    }
    void run()
    {
        // These pointers lead into _values, which must not change until the call below has
        // returned. A null pointer is sent as SQL NULL.
        std::vector<const char *> params(_values.size());
        for (std::size_t i = 0; i < _values.size(); ++i)
            params[i] = _isNull[i] ? nullptr : _values[i].c_str();
        const int n = static_cast<int>(params.size());
        auto &shared = *_shared;
        PGresult *raw = nullptr;
        if (shared.name.empty()) {
            raw = PQexecParams(_conn, shared.query.text.c_str(), n, _types.data(), params.data(),
                               nullptr, nullptr, 0);
        } else {
            // The parameter types are fixed by this first run; later runs send only values. ready
            // is set after checked() has passed, so a failed prepare is tried again next time. The
            // flag is shared by all statements of the same cache entry.
            if (!shared.ready) {
                checked(_conn, PQprepare(_conn, shared.name.c_str(), shared.query.text.c_str(), n,
                                         _types.data()));
                shared.ready = true;
            }
            raw = PQexecPrepared(_conn, shared.name.c_str(), n, params.data(), nullptr, nullptr, 0);
        }
        _result = checked(_conn, raw);
        _row = 0;
    }

    pg_conn *_conn;
    // Must stay declared before _types: members are initialised in this order, and _types is
    // copied out of _shared.
    std::shared_ptr<PgDatabase::Prepared> _shared;
    std::vector<Oid> _types;
    std::vector<std::string> _values;
    std::vector<bool> _isNull;
    Result _result;
    int _row = 0;
};
} // namespace

PgDatabase::PgDatabase(const std::string &url) : _url(url)
{
    _conn = PQconnectdb(url.c_str());
    if (PQstatus(_conn) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it. The
        // destructor does not run when a constructor throws, hence the explicit release.
        const std::string message = PQerrorMessage(_conn);
        PQfinish(_conn);
        _conn = nullptr;
        throw std::runtime_error("cannot connect to PostgreSQL: " + message);
    }
    checked(_conn, PQexec(_conn, "SET client_min_messages=warning"));
    migrate();
}

PgDatabase::~PgDatabase()
{
    if (_conn)
        PQfinish(_conn);
}

pg_conn *PgDatabase::connection()
{
    // A dropped connection comes back between transactions; inside one its work is lost
    // anyway and the statement fails.
    if (PQstatus(_conn) != CONNECTION_OK && _transactionDepth == 0) {
        // PQreset keeps the pg_conn handle but opens a new session, which knows none of the old
        // prepared names. Clearing the map makes cached() create and prepare its entries afresh.
        PQreset(_conn);
        _prepared.clear();
        if (PQstatus(_conn) != CONNECTION_OK)
            fail(_conn, "connection lost");
    }
    return _conn;
}

void PgDatabase::migrate()
{
    int count = 0;
    const auto *steps = migrations(&count);
    // All steps run in one transaction, and PostgreSQL rolls back table changes too, so a failing
    // step leaves the old schema and version together.
    begin(false);
    try {
        // Taken before the version is read: a second node waits here until the first has ended its
        // transaction, then sees the version that one stored. The lock goes with the transaction.
        exec(schemaLock);
        exec("CREATE TABLE IF NOT EXISTS wexa_schema(version BIGINT NOT NULL)");
        auto q = prepare("SELECT version FROM wexa_schema");
        int version = 0;
        if (q.executeStep())
            version = q.getColumn(0).getInt();
        else
            exec("INSERT INTO wexa_schema(version) VALUES(0)");
        // steps[v] leads from version v to v + 1. With version 3 stored and 5 steps known,
        // steps[3] and steps[4] run and 5 is stored; a stored version at or above count changes
        // nothing.
        for (int v = version; v < count; ++v)
            exec(translateSchema(steps[v]));
        if (version < count)
            exec("UPDATE wexa_schema SET version=" + std::to_string(count));
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

// Copies the query character by character, leaving quoted text untouched. A doubled quote inside a
// literal closes and reopens it, which comes to the same. "a=?2 AND b=?" becomes "a=$2 AND b=$3"
// with types {text, 0, 0}, since the first parameter is never named.
PgDatabase::Translated PgDatabase::translateQuery(const std::string &query)
{
    std::vector<bool> named;
    std::string out;
    out.reserve(query.size() + 16);
    int largest = 0;
    char quote = 0;
    for (std::size_t i = 0; i < query.size(); ++i) {
        const char c = query[i];
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c == '?') {
            std::size_t j = i + 1;
            while (j < query.size() && std::isdigit(static_cast<unsigned char>(query[j])))
                ++j;
            int number = 0;
            if (j > i + 1) {
                number = std::stoi(query.substr(i + 1, j - i - 1));
                largest = std::max(largest, number);
            } else {
                // A bare "?" takes the number after the largest so far, as in SQLite.
                number = ++largest;
            }
            if (named.size() < static_cast<std::size_t>(number))
                named.resize(static_cast<std::size_t>(number), false);
            named[static_cast<std::size_t>(number - 1)] = true;
            out += '$' + std::to_string(number);
            // The loop's own increment then lands on the character after the number; the rowid
            // branch below does the same with its 4.
            i = j - 1;
            continue;
        }
        // Only a whole word counts, so "browid" and "rowid_x" are copied as they are.
        const bool wordStart = i == 0 || !(std::isalnum(static_cast<unsigned char>(query[i - 1])) ||
                                           query[i - 1] == '_' || query[i - 1] == '.');
        if (wordStart && query.compare(i, 5, "rowid") == 0 &&
            (i + 5 == query.size() ||
             !(std::isalnum(static_cast<unsigned char>(query[i + 5])) || query[i + 5] == '_'))) {
            out += "ctid";
            i += 4;
            continue;
        }
        out += c;
    }
    Translated result{std::move(out), std::vector<Oid>(named.size(), 0)};
    for (std::size_t i = 0; i < named.size(); ++i)
        if (!named[i])
            result.types[i] = textType;
    return result;
}

std::string PgDatabase::translateSchema(const std::string &schema)
{
    static const std::regex serial(R"(\bINTEGER PRIMARY KEY\b)");
    static const std::regex integer(R"(\bINTEGER\b)");
    static const std::regex real(R"(\bREAL\b)");
    static const std::regex blob(R"(\bBLOB\b)");
    // Must come before the plain INTEGER rule, which would turn the key into a BIGINT that no
    // longer numbers its rows. "id INTEGER PRIMARY KEY, n INTEGER" becomes "id BIGSERIAL PRIMARY
    // KEY, n BIGINT".
    auto out = std::regex_replace(schema, serial, "BIGSERIAL PRIMARY KEY");
    out = std::regex_replace(out, integer, "BIGINT");
    out = std::regex_replace(out, real, "DOUBLE PRECISION");
    return std::regex_replace(out, blob, "BYTEA");
}

Statement PgDatabase::prepare(const std::string &query)
{
    // The empty name makes run() send the text each time instead of preparing it.
    auto once = std::make_shared<Prepared>(Prepared{std::string(), translateQuery(query), false});
    return Statement(std::make_unique<PgStatement>(connection(), std::move(once)));
}

Statement PgDatabase::cached(const std::string &query)
{
    // Called before the map is touched: a reconnect clears _prepared and would leave the entry
    // reference dangling.
    auto *conn = connection();
    // The lookup already inserts an empty entry, so the size below counts it and the first name is
    // "q1".
    auto &entry = _prepared[query];
    if (!entry)
        entry = std::make_shared<Prepared>(
            Prepared{"q" + std::to_string(_prepared.size()), translateQuery(query), false});
    return Statement(std::make_unique<PgStatement>(conn, entry));
}

// PQexec takes several statements separated by semicolons, as schema scripts have, but no
// parameters.
void PgDatabase::exec(const std::string &script)
{
    auto *conn = connection();
    checked(conn, PQexec(conn, script.c_str()));
}

void PgDatabase::ensureTables(const std::string &schema)
{
    Transaction tx(*this);
    exec(schemaLock);
    exec(translateSchema(schema));
    tx.commit();
}

// The depth rises only after BEGIN succeeded, so a failed one does not keep connection() from
// reopening.
void PgDatabase::begin(bool /*immediate*/)
{
    // Row locks order concurrent writers here; nothing to take up front.
    exec("BEGIN");
    ++_transactionDepth;
}

// A failed COMMIT ends the transaction too, and its Transaction then rolls back: the depth
// must not go below zero, or a lost connection would never be opened again.
void PgDatabase::commit()
{
    _transactionDepth = std::max(0, _transactionDepth - 1);
    exec("COMMIT");
}

void PgDatabase::rollback()
{
    // Lowered first, so that exec() may reopen a lost connection. ROLLBACK in the new session,
    // which has no transaction, only draws a warning.
    _transactionDepth = std::max(0, _transactionDepth - 1);
    exec("ROLLBACK");
}

} // namespace wexa::server
