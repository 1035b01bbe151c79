#pragma once

#include "database.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct pg_conn;

namespace wexa::server
{

// The shared store: one PostgreSQL connection of this process. Several server processes may
// use one database; the rules that need one winner rely on its row locks and row counts.
class PgDatabase final : public Database
{
public:
    explicit PgDatabase(const std::string &url);
    ~PgDatabase() override;
    PgDatabase(const PgDatabase &) = delete;
    PgDatabase &operator=(const PgDatabase &) = delete;

    bool isPostgres() const override { return true; }
    bool inTransaction() const override { return _transactionDepth > 0; }
    Statement prepare(const std::string &query) override;
    Statement cached(const std::string &query) override;
    void exec(const std::string &script) override;
    void ensureTables(const std::string &schema) override;
    void begin(bool immediate) override;
    void commit() override;
    void rollback() override;

    struct Translated {
        std::string text;
        // Per parameter: 0 (the server infers it) or text for one the query never names,
        // which the server could not type.
        std::vector<unsigned> types;
    };
    // A query's text, and its name on the server once prepared there (cached statements).
    struct Prepared {
        std::string name;
        Translated query;
        bool ready = false;
    };
    // "?" and "?N" parameters become "$N"; rowid becomes ctid.
    static Translated translateQuery(const std::string &query);
    // SQLite's type names in CREATE TABLE text to PostgreSQL's.
    static std::string translateSchema(const std::string &schema);

private:
    void migrate();
    pg_conn *connection();

    std::string _url;
    pg_conn *_conn = nullptr;
    int _transactionDepth = 0;
    // Query text to the name of its server-side prepared statement.
    std::unordered_map<std::string, std::shared_ptr<Prepared>> _prepared;
};

} // namespace wexa::server
