/*
 * Renames a damaged store and its companions to a free, time-stamped name in the same directory,
 * then prunes older sets. The main file moves first, so a failure there throws before anything has
 * changed. Pruning comes last and only logs what it cannot remove, because the store's place is
 * already free by then.
 */
#include "damaged_files.h"

#include "db_log.h"
#include "store_fault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace wexa::db
{

namespace
{

const QStringList kCompanions = {QStringLiteral("-wal"), QStringLiteral("-shm")};

bool exists(const QString &path)
{
    // A dangling link or a directory counts: it stands where the store should be.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool movePath(const QString &from, const QString &to)
{
    return QDir().rename(from, to);
}

bool removePath(const QString &path)
{
    const QFileInfo info(path);
    // A link to a directory is removed as a link; removing it recursively would empty the
    // directory it points to.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// The sets kept beside the store, by the name of their main file.
QMap<QString, QStringList> damagedSets(const QDir &dir, const QString &prefix)
{
    QMap<QString, QStringList> sets;
    const QStringList names =
        dir.entryList({prefix + QLatin1Char('*')},
                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        QString main = name;
        for (const QString &suffix : kCompanions) {
            // "x.damaged-20240102-0304-wal" is filed under "x.damaged-20240102-0304", so a set is
            // kept or deleted as a whole.
            if (main.endsWith(suffix))
                main.chop(suffix.size());
        }
        sets[main].append(name);
    }
    return sets;
}

} // namespace

QString moveDamagedAside(const QString &path, const QDateTime &now, int keep)
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    const QString prefix = info.fileName() + QStringLiteral(".damaged-");
    const QString stamp = prefix + now.toString(QStringLiteral("yyyyMMdd-HHmm"));

    // A leftover log alone also blocks a name, since SQLite would pair it with the file moved
    // there.
    auto taken = [&](const QString &name) {
        if (exists(dir.filePath(name)))
            return true;
        for (const QString &suffix : kCompanions) {
            if (exists(dir.filePath(name + suffix)))
                return true;
        }
        return false;
    };
    QString asideName = stamp;
    for (int n = 2; taken(asideName); ++n)
        asideName = stamp + QStringLiteral("-%1").arg(n);
    const QString aside = dir.filePath(asideName);

    const bool hadFile = exists(path);
    if (hadFile && !movePath(path, aside))
        throw StoreUnavailable(dir.absolutePath());
    // A log without its file would be applied to the fresh store: it goes along or goes.
    for (const QString &suffix : kCompanions) {
        const QString companion = path + suffix;
        if (!exists(companion))
            continue;
        // A failed move or removal matters only while the companion is still there.
        if (!(hadFile ? movePath(companion, aside + suffix) : removePath(companion)) &&
            exists(companion))
            throw StoreUnavailable(dir.absolutePath());
    }

    const auto sets = damagedSets(dir, prefix);
    // Stamps sort by time; the newest come last.
    const QStringList mains = sets.keys();
    // The set just moved counts too: with 5 sets and keep 2, indexes 0 to 2 go. With no more than
    // keep sets the loop does nothing.
    for (qsizetype i = 0; i + keep < mains.size(); ++i) {
        for (const QString &name : sets.value(mains[i])) {
            if (!removePath(dir.filePath(name)))
                qCWarning(lcDb) << "cannot remove old damaged store" << dir.filePath(name);
        }
    }
    return hadFile ? aside : QString();
}

} // namespace wexa::db
