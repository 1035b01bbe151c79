#pragma once

#include <QDateTime>
#include <QString>

namespace wexa::db
{

// How many sets of damaged files stay beside the store.
inline constexpr int kKeptDamagedSets = 2;

// Moves the store file at path (or whatever stands in its place) and its "-wal" and "-shm"
// files aside as "<name>.damaged-<yyyyMMdd-HHmm>" (local time of now; a counter follows when
// that name is taken), so that SQLite still finds the log beside the moved file. Then deletes
// all but the newest kept sets. Returns the moved file's path, empty when there was no file.
// Throws StoreUnavailable when the file cannot be moved.
QString moveDamagedAside(const QString &path, const QDateTime &now, int keep = kKeptDamagedSets);

} // namespace wexa::db
