/*
 * Hands a downloaded installer to a separate updater program and then ends this process. A copy of
 * the updater goes into the work directory, the manifest's document is saved beside it, and the
 * copy is started detached. A failed step throws before the next one begins, so the process ends
 * only once the updater has been started.
 */
#include "update_handoff.h"

#include "detached_process.h"
#include "update_download.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdlib>

namespace wexa
{

// The arguments are taken by value so that the coroutine's frame still owns them after the wait
// near the end.
QCoro::Task<void> applyUpdate(UpdateManifest manifest, QString installerPath,
                              HandoffOptions options)
{
    const QString workDir = updateWorkDir();
    const QString appExe = QDir::toNativeSeparators(
        options.appExe.isEmpty() ? QCoreApplication::applicationFilePath() : options.appExe);
    const QString appDir = QDir::toNativeSeparators(QFileInfo(appExe).absolutePath());
    const QString name = QString::fromLatin1(kUpdaterFileName);

    const QString source = QDir(appDir).filePath(name);
    if (!QFileInfo::exists(source))
        throw UpdateException(QStringLiteral("安装目录缺少 %1，请重新安装").arg(name));
    if (!QDir().mkpath(workDir))
        throw UpdateException(QStringLiteral("无法创建目录 ") + workDir);
    const QString updater = QDir::toNativeSeparators(QDir(workDir).filePath(name));
    // QFile::copy refuses to overwrite, so a copy left by an earlier update has to go first.
    if (QFileInfo::exists(updater) && !QFile::remove(updater))
        throw UpdateException(QStringLiteral("无法替换 ") + updater);
    if (!QFile::copy(source, updater))
        throw UpdateException(QStringLiteral("无法复制 ") + source);

    const QString manifestPath = QDir::toNativeSeparators(QDir(workDir).filePath("manifest.json"));
    // QSaveFile replaces manifest.json only on commit, so a failed write leaves the previous
    // content in place.
    QSaveFile file(manifestPath);
    const std::string &text = manifest.documentText();
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw UpdateException(file.errorString());

    const QStringList args{
        QStringLiteral("--pid"),       QString::number(QCoreApplication::applicationPid()),
        QStringLiteral("--installer"), installerPath,
        QStringLiteral("--manifest"),  manifestPath,
        QStringLiteral("--app-dir"),   appDir,
        QStringLiteral("--app-exe"),   appExe,
        QStringLiteral("--work-dir"),  workDir,
    };
    if (!platform::startDetachedProcess(updater, args, workDir))
        throw UpdateException(QStringLiteral("无法启动 ") + updater);

    // The event loop keeps running during this wait, so the window can still repaint.
    co_await QCoro::sleepFor(options.exitDelay);
    // At once: the updater waits for this program file to be released.
    if (options.exit)
        options.exit(0);
    else
        std::_Exit(0);
}

} // namespace wexa
