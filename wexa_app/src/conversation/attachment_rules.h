#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The attachment kinds of the composer: what the picker offers, how big a file may be and
// the texts shown while sending and on failure.
namespace wexa::attachment
{

enum class Kind { image, video, file };

struct Rule {
    // The picker's type group ("图片 (*.jpg ...)"); empty for any file.
    QString filter;
    qint64 maxBytes;
    QString tooBig;
    QString uploading;
    QString pickFailed;
    QString sendFailed;
};

const Rule &ruleOf(Kind kind);

// Why a file of that size is refused, or none when it may be sent. The limits themselves
// are accepted.
std::optional<QString> refusalOf(Kind kind, qint64 size);

// A video's content type by the text after the last "." of its path, lower-cased.
QString videoContentType(const QString &path);

// A file the user dropped or pasted: its kind by extension (images and videos by their type
// groups, anything else a file).
Kind kindOfPath(const QString &path);

} // namespace wexa::attachment
