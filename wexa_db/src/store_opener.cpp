#include "store_opener.h"

#include "damaged_files.h"
#include "db_log.h"
#include "schema.h"
#include "store_check.h"
#include "store_fault.h"
#include "store_salvage.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlite3.h>

namespace wexa::db
{

namespace
{

// The folder exists (or was made) and takes a new file: SQLite needs that for its log.
void requireWritableFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw StoreUnavailable(folder);
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".wexa-write-XXXXXX")));
    if (!probe.open())
        throw StoreUnavailable(folder);
}

std::unique_ptr<SQLite::Database> openFile(const QString &path)
{
    // Only the worker thread ever uses the connection: SQLite's own locking is not needed.
    return std::make_unique<SQLite::Database>(QFile::encodeName(path).toStdString(),
                                              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE |
                                                  SQLite::OPEN_NOMUTEX);
}

// Fails with SQLITE_CORRUPT when SQLite's quick check finds the file inconsistent.
void quickCheck(SQLite::Database &db)
{
    if (const auto fault = quickCheckFault(db.getHandle()))
        throw SQLite::Exception(fault->toStdString(), SQLITE_CORRUPT);
}

} // namespace

OpenedStore openStore(const QString &path, QuickCheck check)
{
    requireWritableFolder(QFileInfo(path).absolutePath());
    QString damage;
    const QFileInfo info(path);
    if (info.isDir()) {
        damage = QStringLiteral("a directory stands in place of the store");
    } else {
        try {
            std::unique_ptr<SQLite::Database> db = openFile(path);
            if (check == QuickCheck::now)
                quickCheck(*db);
            prepareSchema(*db);
            OpenedStore opened{std::move(db), std::nullopt, std::nullopt};
            if (check == QuickCheck::later)
                opened.unchecked = path;
            return opened;
        } catch (const SQLite::Exception &e) {
            const int code = e.getErrorCode() & 0xff;
            // A file there that cannot be opened in a folder that can be written is as lost
            // to the app as a damaged one.
            const bool unopenable = code == SQLITE_CANTOPEN && QFileInfo::exists(path);
            if (!isDamageCode(e.getErrorCode()) && !isDamageCode(e.getExtendedErrorCode()) &&
                !unopenable)
                throw;
            damage = QString::fromUtf8(e.what());
        }
    }
    return rebuildStore(path, damage);
}

OpenedStore rebuildStore(const QString &path, const QString &reason)
{
    requireWritableFolder(QFileInfo(path).absolutePath());
    StoreRebuild rebuild;
    rebuild.reason = reason;
    rebuild.damagedPath = moveDamagedAside(path, QDateTime::currentDateTime());
    StoreSalvage salvage;
    if (!rebuild.damagedPath.isEmpty() && QFileInfo(rebuild.damagedPath).isFile())
        salvage = StoreSalvage::readFrom(rebuild.damagedPath);

    std::unique_ptr<SQLite::Database> db = openFile(path);
    prepareSchema(*db);
    try {
        SQLite::Transaction transaction(*db);
        rebuild.unsentSaved = salvage.writeTo(*db);
        transaction.commit();
    } catch (const std::exception &e) {
        // The fresh store stays usable; what could not be written is reported as lost.
        qCWarning(lcDb) << "writing salvaged rows failed:" << e.what();
        rebuild.unsentSaved = 0;
    }
    rebuild.unsentMayBeLost = !salvage.unsentComplete() || rebuild.unsentSaved < salvage.unsent();
    qCWarning(lcDb).noquote() << "store damaged (" + reason + "), moved to" << rebuild.damagedPath
                              << "and rebuilt;" << rebuild.unsentSaved << "unsent messages kept";
    return {std::move(db), rebuild, std::nullopt};
}

} // namespace wexa::db
