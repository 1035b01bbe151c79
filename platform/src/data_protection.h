#pragma once

#include <QByteArray>

#include <optional>

namespace wexa::platform
{

// Per-user protection of small secrets kept at rest: only the same user on the same machine
// can read them back. On Windows this is DPAPI with user scope; elsewhere a libsodium
// secretbox whose random key lives in a 0600 file in the user's data directory.
// Both functions are thread-safe.

// Returns the protected form of clear (never equal to it). Throws std::runtime_error when
// the platform cannot protect (for example, the key file cannot be written).
QByteArray protectData(const QByteArray &clear);

// Returns the clear bytes, or none when the input was not produced by protectData for this
// user (tampered, truncated, another user's or a lost key).
std::optional<QByteArray> unprotectData(const QByteArray &protectedBytes);

} // namespace wexa::platform
