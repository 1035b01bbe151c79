/*
 * Seals bytes with a libsodium secretbox under a key kept in a file. protectData() reads the key
 * or has createKey() make one, then puts magic, nonce and box together; unprotectData() checks
 * length and magic and opens the box with the same key. The key is read from disk on each call and
 * wiped after use, and keyMutex serialises access to the file among the threads of the process.
 */
#include "data_protection.h"

#include "standard_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>

namespace wexa::platform
{

namespace
{

constexpr const char *kKeyFileName = "protection.key";
constexpr qsizetype kKeySize = crypto_secretbox_KEYBYTES;
const QByteArray kMagic = QByteArrayLiteral("wexa-sb1");

std::mutex keyMutex;

QString keyFilePath()
{
    return appDataDir() + QLatin1Char('/') + QLatin1String(kKeyFileName);
}

std::optional<QByteArray> readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for one byte too many so that an overlong file shows: with a 32-byte key, 33 bytes read
    // means the file is no key.
    QByteArray key = file.read(kKeySize + 1);
    if (key.size() != kKeySize)
        return std::nullopt;
    return key;
}

// Writes a fresh random key with mode 0600 from the start, so it is never readable by others.
// A valid key written meanwhile by another process wins; an unusable file is replaced.
QByteArray createKey(const QString &path)
{
    const QByteArray target = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray key(kKeySize, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    // The temporary file lies in the target's directory, since link() and rename() work only
    // within one file system. A leftover is removed first, or O_EXCL would make the open fail.
    const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".tmp"));
    ::unlink(tmp.constData());
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create the protection key file");
    const bool written =
        ::write(fd, key.constData(), static_cast<size_t>(key.size())) == key.size();
    // The key must be on disk before it gets its final name; a crash could otherwise leave an
    // empty key file and data that nobody can open.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!written || !synced) {
        ::unlink(tmp.constData());
        throw std::runtime_error("cannot write the protection key file");
    }
    // The caller found no usable key, so a file that exists is replaced by rename(). When there is
    // none, link() is used because it fails if another process has just created one, where
    // rename() would overwrite that key.
    const bool exists = QFileInfo::exists(path);
    const int rc = exists ? ::rename(tmp.constData(), target.constData())
                          : ::link(tmp.constData(), target.constData());
    ::unlink(tmp.constData());
    if (rc != 0) {
        // Adopts the key of the process that came first, so both seal with the same one.
        if (auto other = readKey(path))
            return *other;
        throw std::runtime_error("cannot write the protection key file");
    }
    return key;
}

bool initSodium()
{
    // sodium_init() returns 1 when it has already run, so only a negative result is a failure.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

} // namespace

QByteArray protectData(const QByteArray &clear)
{
    if (!initSodium())
        throw std::runtime_error("libsodium is unavailable");
    QByteArray key;
    {
        // Covers reading and creating together; otherwise two threads could both find no key and
        // each make its own.
        std::lock_guard lock(keyMutex);
        const QString path = keyFilePath();
        auto existing = readKey(path);
        key = existing ? *existing : createKey(path);
    }
    // Layout: magic, nonce, secretbox (MAC followed by the ciphertext).
    QByteArray out(kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                       clear.size(),
                   '\0');
    // The header and MAC add 8 + 24 + 16 = 48 bytes, so 5 clear bytes become 53.
    auto *nonce = reinterpret_cast<unsigned char *>(out.data() + kMagic.size());
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    // A nonce must not repeat under one key. Drawing it anew also makes equal inputs give
    // different outputs.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(clear.constData()),
                          static_cast<unsigned long long>(clear.size()), nonce,
                          reinterpret_cast<const unsigned char *>(key.constData()));
    // The copy in existing is gone by now, so data() reaches the real buffer and does not detach a
    // copy to wipe.
    sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    return out;
}

std::optional<QByteArray> unprotectData(const QByteArray &protectedBytes)
{
    if (!initSodium())
        return std::nullopt;
    const qsizetype header = kMagic.size() + crypto_secretbox_NONCEBYTES;
    // Keeps the sizes below from going negative. Exactly 48 bytes is valid: it is a sealed empty
    // input and yields an empty array, not nullopt.
    if (protectedBytes.size() < header + qsizetype(crypto_secretbox_MACBYTES) ||
        !protectedBytes.startsWith(kMagic))
        return std::nullopt;
    std::optional<QByteArray> key;
    {
        std::lock_guard lock(keyMutex);
        // Creates no key when none is found, since a new one could not open existing data.
        key = readKey(keyFilePath());
    }
    if (!key)
        return std::nullopt;
    const auto *nonce =
        reinterpret_cast<const unsigned char *>(protectedBytes.constData() + kMagic.size());
    const qsizetype boxSize = protectedBytes.size() - header;
    QByteArray clear(boxSize - qsizetype(crypto_secretbox_MACBYTES), '\0');
    const int rc = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char *>(clear.data()), nonce + crypto_secretbox_NONCEBYTES,
        static_cast<unsigned long long>(boxSize), nonce,
        reinterpret_cast<const unsigned char *>(key->constData()));
    sodium_memzero(key->data(), static_cast<size_t>(key->size()));
    // The MAC did not match: the data was altered or sealed with another key.
    if (rc != 0)
        return std::nullopt;
    return clear;
}

} // namespace wexa::platform
