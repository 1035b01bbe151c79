/*
 * Maps a numeric playback error to a fixed sentence; a code outside 1 to 4, zero included, gets
 * the general one.
 */
#include "playback_error_text.h"

namespace wexa
{

QString playbackErrorText(int error)
{
    switch (error) {
    case 1:
        return QStringLiteral("无法读取该媒体");
    case 2:
        return QStringLiteral("不支持该媒体格式");
    case 3:
        return QStringLiteral("网络连接失败，请稍后重试");
    case 4:
        return QStringLiteral("没有权限访问该媒体");
    default:
        return QStringLiteral("播放出错");
    }
}

} // namespace wexa
