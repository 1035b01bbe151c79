#pragma once

#include <QString>

#include <memory>

class QTemporaryFile;

namespace wexa
{

// Avatars are uploaded at most this many pixels on their longer side.
inline constexpr int kAvatarMaxSide = 512;

// The picked picture, turned upright and scaled down to fit kAvatarMaxSide (never up), written
// to a temporary file (PNG when it has transparency, JPEG otherwise) that lives as long as the
// returned object. Null when the file is not a readable picture.
std::unique_ptr<QTemporaryFile> scaledAvatarFile(const QString &source);

} // namespace wexa
