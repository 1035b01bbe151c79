#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace wexa::server
{

// A unique or primary key refused a row: another request (on this node or another one) got
// there first.
class ConstraintError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One prepared statement of a backend. Parameters are numbered from 1 as written ("?" or
// "?N"); columns from 0.
class StatementBackend
{
public:
    virtual ~StatementBackend() = default;
    virtual void bindInt(int index, std::int64_t value) = 0;
    virtual void bindDouble(int index, double value) = 0;
    virtual void bindText(int index, const std::string &value) = 0;
    virtual void bindNull(int index) = 0;
    // Runs the statement on the first call; true while a row is there.
    virtual bool step() = 0;
    // Runs a statement that returns no rows; the rows it changed.
    virtual int exec() = 0;
    // Ready to run again with the same bindings.
    virtual void reset() = 0;
    virtual bool isNull(int column) = 0;
    virtual std::int64_t int64(int column) = 0;
    virtual double real(int column) = 0;
    virtual std::string text(int column) = 0;
};

// A column of the current row.
class Column
{
public:
    Column(StatementBackend &statement, int index) : _statement(statement), _index(index) {}
    bool isNull() const { return _statement.isNull(_index); }
    std::int64_t getInt64() const { return _statement.int64(_index); }
    int getInt() const { return static_cast<int>(_statement.int64(_index)); }
    double getDouble() const { return _statement.real(_index); }
    std::string getString() const { return _statement.text(_index); }

private:
    StatementBackend &_statement;
    int _index;
};

// A statement of either backend; a cached one goes back to its cache, reset and unbound, when
// this handle goes away.
class Statement
{
public:
    explicit Statement(std::unique_ptr<StatementBackend> backend) : _backend(std::move(backend)) {}

    template <typename T> void bind(int index, const T &value)
    {
        if constexpr (std::is_same_v<T, bool>)
            _backend->bindInt(index, value ? 1 : 0);
        else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
            _backend->bindInt(index, static_cast<std::int64_t>(value));
        else if constexpr (std::is_floating_point_v<T>)
            _backend->bindDouble(index, static_cast<double>(value));
        else if constexpr (std::is_same_v<T, std::nullptr_t>)
            _backend->bindNull(index);
        else if constexpr (std::is_same_v<T, std::string>)
            _backend->bindText(index, value);
        else
            _backend->bindText(index, std::string(value));
    }
    bool executeStep() { return _backend->step(); }
    int exec() { return _backend->exec(); }
    Column getColumn(int index) { return Column(*_backend, index); }
    void reset() { _backend->reset(); }

private:
    std::unique_ptr<StatementBackend> _backend;
};

// The server's store: SQLite (one file, the default) or PostgreSQL (shared by several
// processes). SQL is written once for both: "?"/"?N" parameters, no engine-only functions
// outside isPostgres() branches; schema text uses SQLite's type names, which the PostgreSQL
// backend maps (INTEGER to BIGINT, INTEGER PRIMARY KEY to BIGSERIAL PRIMARY KEY).
class Database
{
public:
    virtual ~Database() = default;

    // "postgresql://…" or "postgres://…" opens PostgreSQL, anything else is a SQLite file.
    static std::unique_ptr<Database> open(const std::string &target);

    virtual bool isPostgres() const = 0;
    virtual Statement prepare(const std::string &query) = 0;
    // The prepared statement for this text, prepared once per connection.
    virtual Statement cached(const std::string &query) = 0;
    // Runs statements separated by ";" without parameters.
    virtual void exec(const std::string &script) = 0;
    // "CREATE TABLE IF NOT EXISTS …" of a module, safe against another process doing the same.
    virtual void ensureTables(const std::string &schema) = 0;

    // immediate: take the write lock at once (SQLite; processes sharing one file then wait
    // for each other instead of failing when a read turns into a write).
    virtual void begin(bool immediate = false) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;

    std::optional<std::string> setting(const std::string &key);
    void setSetting(const std::string &key, const std::string &value);
    // The first column of the first row of a query without parameters.
    std::int64_t queryInt(const std::string &query);

protected:
    // The versioned migrations, applied in order; each runs in one transaction.
    static const char *const *migrations(int *count);
};

// A transaction, rolled back unless commit() is called.
class Transaction
{
public:
    enum Mode { Deferred, Immediate };
    explicit Transaction(Database &db, Mode mode = Deferred) : _db(db)
    {
        _db.begin(mode == Immediate);
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction();
    void commit();

private:
    Database &_db;
    bool _own;
    bool _done = false;
};

// A savepoint that nests inside an open transaction, or a transaction of its own outside one
// (PostgreSQL refuses a savepoint there); rolled back unless release() is called.
class Savepoint
{
public:
    explicit Savepoint(Database &db);
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;
    ~Savepoint();
    void release();

private:
    Database &_db;
    bool _own;
    bool _done = false;
};

} // namespace wexa::server
