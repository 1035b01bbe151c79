#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace SQLite
{
class Database;
}

namespace wexa::db
{

// What only this device holds, read back from a damaged store: the unsent (pending and failed)
// messages, their conversations, and the meta values that name the account and keep the
// user's choices. The refresh token is not among them: a credential read from a damaged file
// is not trusted, the user signs in again.
class StoreSalvage
{
public:
    // Reads what the file still yields; never throws (an unreadable file yields nothing).
    static StoreSalvage readFrom(const QString &path);

    // Unsent messages read from the file.
    int unsent() const { return _unsent; }
    // True when the file gave up every unsent message it holds.
    bool unsentComplete() const { return _unsentComplete; }

    // Inserts the rows into a fresh store, skipping rows that do not fit its schema. Returns
    // how many unsent messages were written. Throws SQLite::Exception when the store fails.
    int writeTo(SQLite::Database &db) const;

private:
    using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;
    struct Rows {
        std::string table;
        std::vector<std::string> columns;
        std::vector<std::vector<Cell>> rows;
    };
    // Appends the rows of a SELECT; false when the file failed before the end.
    static bool read(SQLite::Database &db, const std::string &table, const std::string &sql,
                     const std::vector<std::string> &bindings, std::vector<Rows> &into);

    std::vector<Rows> _tables;
    int _unsent = 0;
    bool _unsentComplete = false;
};

} // namespace wexa::db
