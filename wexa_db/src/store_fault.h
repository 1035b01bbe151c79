#pragma once

#include <SQLiteCpp/Exception.h>

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace wexa::db
{

// What went wrong with the local store, as the screens tell it apart from network failures.
enum class StoreFault {
    full,       // the disk (or the store's size limit) has no room left
    damaged,    // the file is not a database or fails its checks
    unwritable, // the data folder or the file cannot be written
    other,      // any other SQLite error
};

// The data folder cannot hold the store: it cannot be created or written (permissions,
// read-only media). An SQLite error (SQLITE_CANTOPEN) that names the folder.
class StoreUnavailable : public SQLite::Exception
{
public:
    explicit StoreUnavailable(QString folder);
    const QString &folder() const { return _folder; }

private:
    QString _folder;
};

// The fault behind a failure, or none when it did not come from the store.
std::optional<StoreFault> storeFaultOf(const std::exception &error);

// True for the result codes that mean the file's contents cannot be trusted.
bool isDamageCode(int resultCode);
// The same for a thrown error; its message goes to reason when it is one.
bool isDamage(std::exception_ptr error, std::string *reason = nullptr);

} // namespace wexa::db
