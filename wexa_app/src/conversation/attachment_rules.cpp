/*
 * Decides from a path and a size alone what kind of attachment a file is and whether it may be
 * sent; no file is opened. The two suffix lists feed both the picker filters and kindOfPath(), so
 * picking and dropping agree on what an image or a video is. ruleOf() holds the limit and texts of
 * each kind, and refusalOf() applies the limit.
 */
#include "attachment_rules.h"

#include <QFileInfo>
#include <QStringList>

namespace wexa::attachment
{

namespace
{
// Entries are lower case and without a dot: kindOfPath() lower-cases a suffix before the lookup,
// and filterOf() adds the "*." itself.
const QStringList kImageSuffixes = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("png"), QStringLiteral("gif"),
                                    QStringLiteral("webp")};
const QStringList kVideoSuffixes = {QStringLiteral("mp4"), QStringLiteral("mov"),
                                    QStringLiteral("m4v"), QStringLiteral("avi"),
                                    QStringLiteral("mkv"), QStringLiteral("webm")};

// Group "图片" with jpg and png becomes "图片 (*.jpg *.png)".
QString filterOf(const QString &group, const QStringList &suffixes)
{
    QStringList patterns;
    for (const QString &suffix : suffixes)
        patterns.append(QStringLiteral("*.") + suffix);
    return group + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}
} // namespace

const Rule &ruleOf(Kind kind)
{
    // The rules are built once, on the first call, so the returned reference stays valid for later
    // use.
    static const Rule image{filterOf(QStringLiteral("图片"), kImageSuffixes),
                            20LL * 1024 * 1024,
                            QStringLiteral("图片不能超过 20MB"),
                            QStringLiteral("图片上传中…"),
                            QStringLiteral("选择图片失败："),
                            QStringLiteral("图片发送失败：")};
    static const Rule video{filterOf(QStringLiteral("视频"), kVideoSuffixes),
                            100LL * 1024 * 1024,
                            QStringLiteral("视频不能超过 100MB"),
                            QStringLiteral("视频上传中…"),
                            QStringLiteral("选择视频失败："),
                            QStringLiteral("视频发送失败：")};
    static const Rule file{QString(),
                           50LL * 1024 * 1024,
                           QStringLiteral("文件不能超过 50MB"),
                           QStringLiteral("文件上传中…"),
                           QStringLiteral("选择文件失败："),
                           QStringLiteral("文件发送失败：")};
    switch (kind) {
    case Kind::image:
        return image;
    case Kind::video:
        return video;
    case Kind::file:
        break;
    }
    return file;
}

std::optional<QString> refusalOf(Kind kind, qint64 size)
{
    // Only the file kind is tested for emptiness; images and videos are checked against their
    // upper limit alone.
    if (kind == Kind::file && size == 0)
        return QStringLiteral("文件为空，无法发送");
    const Rule &rule = ruleOf(kind);
    // An image of 20971520 bytes (20 * 1024 * 1024) passes, one byte more is refused.
    if (size > rule.maxBytes)
        return rule.tooBig;
    return std::nullopt;
}

QString videoContentType(const QString &path)
{
    // Searches the whole path, not just the file name: "/a.b/clip" yields "b/clip", which matches
    // nothing and ends as video/mp4, like mp4 and m4v do.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    if (suffix == QLatin1String("mov"))
        return QStringLiteral("video/quicktime");
    if (suffix == QLatin1String("webm"))
        return QStringLiteral("video/webm");
    if (suffix == QLatin1String("mkv"))
        return QStringLiteral("video/x-matroska");
    if (suffix == QLatin1String("avi"))
        return QStringLiteral("video/x-msvideo");
    return QStringLiteral("video/mp4");
}

Kind kindOfPath(const QString &path)
{
    // Only the part after the last dot counts, so "a.tar.gz" is looked up as "gz" and becomes a
    // file, as does a name without a suffix.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (kImageSuffixes.contains(suffix))
        return Kind::image;
    if (kVideoSuffixes.contains(suffix))
        return Kind::video;
    return Kind::file;
}

} // namespace wexa::attachment
