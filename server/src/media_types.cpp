/*
 * Decides whether a claimed content type agrees with the kind of upload and with the first bytes
 * of the file. mediaTypeFits chooses a check by kind, and that check chooses a signature test by
 * the exact type name. For images, voice and video a type that is not listed is refused, so a new
 * format needs both its name and its test added here.
 */
#include "media_types.h"

#include <initializer_list>

namespace wexa::server
{

namespace
{
bool startsWith(std::string_view head, std::string_view prefix, std::size_t at = 0)
{
    // The length test comes first because substr throws when the offset lies past the end; a head
    // that is too short simply does not match.
    return head.size() >= at + prefix.size() && head.substr(at, prefix.size()) == prefix;
}

bool riff(std::string_view head, std::string_view form)
{
    // Bytes 4 to 7 hold the chunk size, so the form name starts at 8 and twelve bytes are needed.
    return startsWith(head, "RIFF") && startsWith(head, form, 8);
}

// ISO base media (MP4, M4A, QuickTime, 3GP): a box type at offset 4.
bool isoMedia(std::string_view head)
{
    for (const char *box : {"ftyp", "moov", "mdat", "free", "wide", "skip"})
        if (startsWith(head, box, 4))
            return true;
    return false;
}

bool matroska(std::string_view head)
{
    // WebM is a profile of Matroska, so this signature cannot tell the two apart.
    return startsWith(head, "\x1a\x45\xdf\xa3");
}

bool mpegAudio(std::string_view head)
{
    if (startsWith(head, "ID3"))
        return true;
    // A frame starts with eleven set bits: 0xff, then the top three of the next byte. 0xfb passes,
    // 0x1f does not. The casts matter because a signed char holding 0xff would compare as -1.
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xff &&
           (static_cast<unsigned char>(head[1]) & 0xe0) == 0xe0;
}

bool is(const std::string &mime, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (mime == name)
            return true;
    return false;
}

bool imageFits(const std::string &mime, std::string_view head)
{
    if (mime == "image/png")
        return startsWith(head, "\x89PNG\r\n\x1a\n");
    if (is(mime, {"image/jpeg", "image/jpg", "image/pjpeg"}))
        return startsWith(head, "\xff\xd8\xff");
    if (mime == "image/gif")
        return startsWith(head, "GIF87a") || startsWith(head, "GIF89a");
    if (mime == "image/webp")
        return riff(head, "WEBP");
    if (is(mime, {"image/bmp", "image/x-bmp", "image/x-ms-bmp"}))
        return startsWith(head, "BM");
    return false; // svg and anything else a viewer might run
}

bool voiceFits(const std::string &mime, std::string_view head)
{
    if (is(mime, {"audio/wav", "audio/x-wav", "audio/wave", "audio/vnd.wave"}))
        return riff(head, "WAVE");
    if (is(mime, {"audio/mpeg", "audio/mp3"}))
        return mpegAudio(head);
    if (is(mime, {"audio/mp4", "audio/m4a", "audio/x-m4a", "audio/3gpp"}))
        return isoMedia(head);
    if (is(mime, {"audio/aac", "audio/aacp"}))
        return isoMedia(head) || mpegAudio(head); // ADTS frames sync like MPEG audio
    if (is(mime, {"audio/ogg", "audio/opus"}))
        return startsWith(head, "OggS");
    if (mime == "audio/webm")
        return matroska(head);
    if (mime == "audio/amr")
        return startsWith(head, "#!AMR");
    if (is(mime, {"audio/flac", "audio/x-flac"}))
        return startsWith(head, "fLaC");
    return false;
}

bool videoFits(const std::string &mime, std::string_view head)
{
    if (is(mime, {"video/mp4", "video/quicktime", "video/3gpp", "video/x-m4v"}))
        return isoMedia(head);
    if (is(mime, {"video/webm", "video/x-matroska"}))
        return matroska(head);
    if (is(mime, {"video/x-msvideo", "video/avi"}))
        return riff(head, "AVI ");
    if (mime == "video/ogg")
        return startsWith(head, "OggS");
    // The explicit length is needed: the text begins with a zero byte, so without it the prefix
    // would be empty and match every file.
    if (mime == "video/mpeg")
        return startsWith(head, std::string_view("\0\0\1\xba", 4)) ||
               startsWith(head, std::string_view("\0\0\1\xb3", 4));
    return false;
}
} // namespace

bool mediaTypeFits(const std::string &kind, const std::string &mime, std::string_view head)
{
    if (kind == "image")
        return imageFits(mime, head);
    if (kind == "voice")
        return voiceFits(mime, head);
    if (kind == "video")
        return videoFits(mime, head);
    // An unknown kind ends here as false.
    return kind == "file";
}

} // namespace wexa::server
