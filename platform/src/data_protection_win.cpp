/*
 * Encrypts and decrypts byte arrays with the Windows data protection API for the current user.
 * Both directions mix in the same entropy, so a blob made under another value no longer opens. A
 * failed encryption throws, while a blob that cannot be decrypted gives an empty optional.
 */
#include "data_protection.h"

#ifdef Q_OS_WIN

#include <windows.h>

#include <dpapi.h>

#include <stdexcept>

namespace wexa::platform
{

namespace
{
// Ties the blobs to this application as well as to the user.
const QByteArray kEntropy = QByteArrayLiteral("wexa.auth.v1");

// A view without a copy: the array must outlive the blob. The const_cast serves the API's
// signature, as its inputs are read only.
DATA_BLOB blobOf(const QByteArray &bytes)
{
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(bytes.constData()));
    return blob;
}
} // namespace

QByteArray protectData(const QByteArray &clear)
{
    DATA_BLOB in = blobOf(clear);
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"wexa", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        throw std::runtime_error("CryptProtectData failed");
    QByteArray result(reinterpret_cast<const char *>(out.pbData), static_cast<int>(out.cbData));
    LocalFree(out.pbData);
    return result;
}

std::optional<QByteArray> unprotectData(const QByteArray &protectedBytes)
{
    DATA_BLOB in = blobOf(protectedBytes);
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    QByteArray result(reinterpret_cast<const char *>(out.pbData), static_cast<int>(out.cbData));
    // The system's buffer holds clear text, so it is wiped before it is freed.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

} // namespace wexa::platform

#endif
