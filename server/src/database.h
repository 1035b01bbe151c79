#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <optional>
#include <string>

namespace wexa::server
{

// The server's one SQLite connection; all access happens on the I/O thread.
class Database
{
public:
    explicit Database(const std::string &path);

    SQLite::Database &sql() { return _db; }
    SQLite::Statement prepare(const char *query) { return SQLite::Statement(_db, query); }

    std::optional<std::string> setting(const std::string &key);
    void setSetting(const std::string &key, const std::string &value);

private:
    void migrate();
    SQLite::Database _db;
};

} // namespace wexa::server
