#include "app_database.h"

#include "chat_dao.h"
#include "db_log.h"

#include "standard_paths.h"

#include <SQLiteCpp/Database.h>

#include <QDir>
#include <QFile>
#include <QMetaObject>

namespace wexa::db
{

AppDatabase::AppDatabase(QObject *parent) : AppDatabase(QString(), parent) {}

AppDatabase::AppDatabase(const QString &filePath, QObject *parent)
    : QObject(parent),
      _worker(std::make_unique<DbWorker>(
          _openConnection(filePath.isEmpty() ? std::nullopt : std::optional(filePath)),
          [this](std::function<void()> fn) { postToOwner(std::move(fn)); })),
      _chatDao(std::make_unique<ChatDao>(*this))
{
}

AppDatabase::~AppDatabase()
{
    _worker.reset();
}

void AppDatabase::postToOwner(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

DbWorker::Opener AppDatabase::_openConnection(std::optional<QString> filePath)
{
    return [filePath]() {
        QString path = filePath.value_or(QString());
        if (path.isEmpty()) {
            const QString dir = platform::appDataDir();
            // A missing directory is created; one that cannot be leaves SQLite to report.
            QDir().mkpath(dir);
            path = dir + QLatin1Char('/') + QLatin1String(kFileName);
        }
        qCDebug(lcDb) << "opening" << path;
        // Only the worker thread ever uses the connection: SQLite's own locking is not needed.
        return std::make_unique<SQLite::Database>(QFile::encodeName(path).toStdString(),
                                                  SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE |
                                                      SQLite::OPEN_NOMUTEX);
    };
}

} // namespace wexa::db
