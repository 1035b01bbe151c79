/*
 * Sorts exceptions from the local store into a few kinds of fault, going by SQLite's result codes.
 * Extended codes are reduced to their primary code before they are compared.
 */
#include "store_fault.h"

#include <QDir>

#include <sqlite3.h>

namespace wexa::db
{

// The base class is initialized first, so the message is built before folder is moved away.
StoreUnavailable::StoreUnavailable(QString folder)
    : SQLite::Exception("data folder cannot be written: " +
                            QDir::toNativeSeparators(folder).toStdString(),
                        SQLITE_CANTOPEN),
      _folder(std::move(folder))
{
}

bool isDamageCode(int resultCode)
{
    // The low byte holds the primary code: SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff is 11,
    // SQLITE_CORRUPT.
    const int primary = resultCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Rethrowing is the way to look inside an exception_ptr. reason is left untouched when the result
// is false.
bool isDamage(std::exception_ptr error, std::string *reason)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const SQLite::Exception &e) {
        if (!isDamageCode(e.getErrorCode()) && !isDamageCode(e.getExtendedErrorCode()))
            return false;
        if (reason)
            *reason = e.what();
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<StoreFault> storeFaultOf(const std::exception &error)
{
    if (dynamic_cast<const StoreUnavailable *>(&error))
        return StoreFault::unwritable;
    const auto *sqlite = dynamic_cast<const SQLite::Exception *>(&error);
    if (!sqlite)
        return std::nullopt;
    const int code = sqlite->getErrorCode() & 0xff;
    switch (code) {
    case SQLITE_FULL:
        return StoreFault::full;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StoreFault::damaged;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return StoreFault::unwritable;
    default:
        return StoreFault::other;
    }
}

} // namespace wexa::db
