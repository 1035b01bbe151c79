#pragma once

#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

namespace SQLite
{
class Database;
}

namespace wexa::db
{

// A damaged store was moved aside and replaced by a fresh one.
struct StoreRebuild {
    QString damagedPath;          // where the damaged file lies now; empty when there was none
    QString reason;               // SQLite's words, for the log
    int unsentSaved = 0;          // unsent messages carried over into the fresh store
    bool unsentMayBeLost = false; // the damaged file did not give up all of its unsent messages
};

struct OpenedStore {
    std::unique_ptr<SQLite::Database> db;
    std::optional<StoreRebuild> rebuild;
    // The file whose quick check was left to the caller (QuickCheck::later).
    std::optional<QString> unchecked;
};

// When openStore runs SQLite's quick check: before it returns, or not at all, leaving it to
// the caller (StoreCheck), since on a large store it takes as long as reading every page.
enum class QuickCheck { now, later };

// Opens the store file at path, creating it and its folder when missing, and brings it to the
// current schema. A file that cannot be opened as a database or fails SQLite's quick check is
// rebuilt (rebuildStore). Throws StoreUnavailable when the folder cannot be created or
// written, SQLite::Exception for any other failure (a full disk, a newer schema).
OpenedStore openStore(const QString &path, QuickCheck check = QuickCheck::now);

// Moves the store at path aside (with its log) and creates a fresh one in its place, holding
// what the old file still yields of what only this device has (StoreSalvage). reason says
// why. Throws like openStore.
OpenedStore rebuildStore(const QString &path, const QString &reason);

} // namespace wexa::db

Q_DECLARE_METATYPE(wexa::db::StoreRebuild)
