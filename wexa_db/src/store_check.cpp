/*
 * Runs SQLite's quick check on a background thread and hands the verdict to a callback. The
 * constructor starts run, which opens the file, registers the connection through setRunning and
 * checks it; the destructor sets the stop flag, interrupts a registered connection and joins. The
 * mutex guards both the flag and the connection pointer.
 */
#include "store_check.h"

#include "db_log.h"
#include "store_fault.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFile>
#include <QScopeGuard>

#include <sqlite3.h>

namespace wexa::db
{

// No row at all counts as no fault; a failure to prepare or step is thrown instead of returned.
std::optional<QString> quickCheckFault(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &statement, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement);
    std::optional<QString> fault;
    if (rc == SQLITE_ROW) {
        // The text belongs to the statement, so it is copied into fault before the statement is
        // finalized.
        const auto *verdict = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        if (!verdict || qstrcmp(verdict, "ok") != 0)
            fault = QStringLiteral("quick check: ") + QString::fromUtf8(verdict ? verdict : "");
    } else if (rc != SQLITE_DONE) {
        const int code = sqlite3_extended_errcode(db);
        sqlite3_finalize(statement);
        throw SQLite::Exception(sqlite3_errmsg(db), code);
    }
    sqlite3_finalize(statement);
    return fault;
}

// _thread is the last member declared, so the mutex and flags exist before run can use them.
StoreCheck::StoreCheck(QString path, Done done)
    : _thread([this, path = std::move(path), done = std::move(done)] { run(path, done); })
{
}

StoreCheck::~StoreCheck()
{
    {
        std::lock_guard lock(_mutex);
        _stopped = true;
        if (_running)
            sqlite3_interrupt(_running);
    }
    _thread.join();
}

bool StoreCheck::setRunning(sqlite3 *db)
{
    std::lock_guard lock(_mutex);
    _running = _stopped ? nullptr : db;
    return !_stopped;
}

void StoreCheck::run(const QString &path, const Done &done)
{
    std::optional<QString> fault;
    try {
        SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
        if (!setRunning(db.getHandle()))
            return;
        // Forgotten before the connection closes, whichever way this scope is left.
        const auto closing = qScopeGuard([this] { setRunning(nullptr); });
        try {
            fault = quickCheckFault(db.getHandle());
        } catch (const SQLite::Exception &e) {
            // Damage met on the way is as much a verdict as the check's own.
            if (!isDamageCode(e.getErrorCode()) && !isDamageCode(e.getExtendedErrorCode()))
                throw;
            fault = QString::fromUtf8(e.what());
        }
    } catch (const std::exception &e) {
        // An interrupted check ends up here too; the stop flag keeps it from being logged as a
        // failure.
        if (setRunning(nullptr))
            qCWarning(lcDb) << "store check failed:" << e.what();
        return;
    }
    // done must not destroy this StoreCheck, as the destructor would join its own thread.
    if (setRunning(nullptr))
        done(fault);
}

} // namespace wexa::db
