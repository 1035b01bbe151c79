/*
 * Ties a background database worker to a QObject: the worker opens the store through a supplied
 * function, and its callbacks and rebuild notices come back through the owner's event loop. The
 * chat DAO is built on top of the finished worker.
 */
#include "app_database.h"

#include "chat_dao.h"
#include "db_log.h"
#include "message_search.h"

#include "standard_paths.h"

#include <SQLiteCpp/Database.h>

#include <QMetaObject>

namespace wexa::db
{

AppDatabase::AppDatabase(QObject *parent) : AppDatabase(QString(), parent) {}

AppDatabase::AppDatabase(const QString &filePath, QObject *parent)
    : QObject(parent),
      _worker(std::make_unique<DbWorker>(
          _openConnection(filePath.isEmpty() ? std::nullopt : std::optional(filePath)),
          [this](std::function<void()> fn) { postToOwner(std::move(fn)); },
          [this](const StoreRebuild &rebuild) {
              postToOwner([this, rebuild] { Q_EMIT storeRebuilt(rebuild); });
          },
          [](DbConnection &c) { return advanceMessageSearch(c); })),
      _chatDao(std::make_unique<ChatDao>(*this))
{
}

// The worker ends first, while the object its callbacks point to is still whole.
AppDatabase::~AppDatabase()
{
    _worker.reset();
}

// Always queued, so fn never runs inside the caller, even on the owner's own thread.
void AppDatabase::postToOwner(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

DbWorker::Opener AppDatabase::_openConnection(std::optional<QString> filePath)
{
    // A damage text selects a rebuild instead of a normal open.
    return [filePath](const std::optional<QString> &damage) {
        const QString path =
            filePath.value_or(QString()).isEmpty()
                ? platform::appDataDir() + QLatin1Char('/') + QLatin1String(kFileName)
                : *filePath;
        qCDebug(lcDb) << "opening" << path;
        // The quick check runs beside the first queries: on a large store it would delay them.
        return damage ? rebuildStore(path, *damage) : openStore(path, QuickCheck::later);
    };
}

} // namespace wexa::db
