#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>

namespace wexa::host
{

// The text itself when it is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF), otherwise an empty string.
QByteArray utf8OrEmpty(QByteArrayView bytes);

// The first 32,767 UTF-16 units as UTF-8; an unpaired surrogate gives an empty string.
QByteArray utf16ToUtf8OrEmpty(QStringView text);

// The entry arguments: everything after the program path, as UTF-8. On Linux argv holds
// bytes, which are handed over when they are UTF-8 (the encoding of every current desktop);
// on Windows the wide command line is split with the system's rules and converted.
QList<QByteArray> entryArguments(int argc, const char *const *argv);

} // namespace wexa::host
