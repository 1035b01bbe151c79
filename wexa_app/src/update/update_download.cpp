/*
 * Fetches the installer a manifest names and gives it its final name only after its size and
 * SHA-256 match. downloadInstaller() derives a checked file name from the URL, lets
 * InstallerTransfer write to a ".part" file beside the target, then verifies and renames it.
 * Failures are thrown to the awaiting caller. A size or hash mismatch also deletes the partial
 * file, while a failed transfer leaves it in place.
 */
#include "update_download.h"

#include "api_exception.h"
#include "installer_transfer.h"
#include "standard_paths.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace wexa
{

QString updateWorkDir()
{
    const QString root = platform::updateRootDir();
    if (root.isEmpty())
        throw UpdateException(QStringLiteral("无法定位 LOCALAPPDATA"));
    return QDir::toNativeSeparators(root + QStringLiteral("/Wexa/updates"));
}

QString installerDir()
{
    return QDir::toNativeSeparators(updateWorkDir() + QStringLiteral("/installer"));
}

QString installerFileName(const QString &url)
{
    // The last segment as sent, then decoded: an encoded "/" or "\\" stays inside the name.
    const QByteArray path = QUrl(url).path(QUrl::FullyEncoded).toUtf8();
    const QString name = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf('/') + 1));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c))
            return {};
    }
    // Only the installer's form: a program, never a library or another kind of file that
    // Windows or the installer would load from beside it.
    static const QRegularExpression kReserved(QStringLiteral("^(con|prn|aux|nul|com\\d|lpt\\d)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Drops the four characters of ".exe"; qMin keeps the count within a shorter name, which the
    // suffix test then rejects.
    const QString base = name.chopped(qMin<qsizetype>(name.size(), 4));
    if (!name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) || base.isEmpty() ||
        base.startsWith(QLatin1Char('.')) || base.endsWith(QLatin1Char('.')) ||
        base.endsWith(QLatin1Char(' ')) ||
        kReserved.match(base.section(QLatin1Char('.'), 0, 0)).hasMatch())
        return {};
    return name;
}

QString _sha256File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UpdateException(file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads from the device itself, so the installer needn't be loaded into memory as a whole.
    if (!hash.addData(&file))
        throw UpdateException(file.errorString());
    return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<QString> downloadInstaller(UpdateManifest manifest, DownloadProgress onProgress,
                                       std::chrono::milliseconds headLimit,
                                       std::chrono::milliseconds stallLimit)
{
    // A folder of its own: nothing a manifest names lands beside the updater's copy.
    const QString dir = installerDir();
    if (!QDir().mkpath(dir))
        throw UpdateException(QStringLiteral("无法创建目录 ") + dir);
    const QString url = manifest.url();
    const QString name = installerFileName(url);
    if (name.isEmpty())
        throw UpdateException(QStringLiteral("安装包地址无效"));
    const QString finalPath = QDir(dir).filePath(name);
    const QString partPath = finalPath + QStringLiteral(".part");
    const qint64 size = manifest.size();

    InstallerTransfer transfer(QUrl(url), partPath, size, std::move(onProgress), headLimit,
                               stallLimit);
    transfer.start();
    // done() is emitted only once, so a transfer that has already ended must not be waited for.
    if (!transfer.isDone())
        co_await qCoro(&transfer, &InstallerTransfer::done);
    // Comes before the size check so that a broken connection is reported as such, not as an
    // incomplete download.
    transfer.rethrow();

    const qint64 received = transfer.received();
    // Catches both directions: a body that ended early and one the transfer cut off for running
    // past the size.
    if (received != size) {
        QFile::remove(partPath);
        throw UpdateException(QStringLiteral("下载不完整：%1 / %2 字节").arg(received).arg(size));
    }
    // The comparison is case-sensitive and _sha256File() returns lowercase hex, so the manifest's
    // value has to be lowercase as well.
    if (_sha256File(partPath) != manifest.sha256()) {
        QFile::remove(partPath);
        throw UpdateException(QStringLiteral("安装包校验失败（sha256 不匹配）"));
    }
    // QFile::rename() doesn't overwrite, so an installer left from an earlier download has to go
    // first.
    if (QFile::exists(finalPath) && !QFile::remove(finalPath))
        throw UpdateException(QStringLiteral("无法替换 ") + finalPath);
    if (!QFile::rename(partPath, finalPath))
        throw UpdateException(QStringLiteral("无法重命名 ") + partPath);
#ifndef Q_OS_WIN
    // Verified: the updater may run it (Windows needs no mark for that).
    QFile::setPermissions(finalPath, QFile::permissions(finalPath) | QFile::ExeOwner);
#endif
    co_return QDir::toNativeSeparators(finalPath);
}

} // namespace wexa
