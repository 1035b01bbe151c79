/*
 * Turns the command line into one UTF-8 byte array per argument after the program path.
 * entryArguments picks the platform's source and passes each argument to a validator, which
 * accepts the whole text or gives an empty array. A rejected argument still takes its place in the
 * list, so the others keep their positions.
 */
#include "entry_arguments.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <shellapi.h>
#endif

namespace wexa::host
{

namespace
{
constexpr qsizetype kMaxUtf16Units = 32767;
}

QByteArray utf8OrEmpty(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const auto lead = uchar(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        // Lowest code point that needs this length: C0 AF decodes to 0x2F, below 0x80, and is
        // refused as overlong.
        char32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, smallest = 0x10000;
        } else {
            return {};
        }
        // Must precede the loop below, which would otherwise read past the end of a cut-off
        // sequence.
        if (i + length > n)
            return {};
        for (int k = 1; k < length; ++k) {
            const auto next = uchar(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return {};
            // E4 B8 AD goes 0x4, 0x138, 0x4E2D.
            code = (code << 6) | (next & 0x3F);
        }
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return {};
        i += length;
    }
    return bytes.toByteArray();
}

QByteArray utf16ToUtf8OrEmpty(QStringView text)
{
    // Cutting comes first, so a pair split by the limit leaves a lone high surrogate and empties
    // the whole result.
    text = text.first(std::min(text.size(), kMaxUtf16Units));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return {};
            ++i;
        } else if (c.isLowSurrogate()) {
            return {};
        }
    }
    return text.toUtf8();
}

QList<QByteArray> entryArguments(int argc, const char *const *argv)
{
    QList<QByteArray> arguments;
#ifdef Q_OS_WIN
    // argv is in the ANSI code page there; the wide command line is the faithful source.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.append(
            utf16ToUtf8OrEmpty(QStringView(reinterpret_cast<const char16_t *>(wide[i]))));
    // One block holds the pointers and the strings, so it is freed once, after the last
    // conversion.
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i)
        arguments.append(utf8OrEmpty(QByteArrayView(argv[i])));
#endif
    return arguments;
}

} // namespace wexa::host
