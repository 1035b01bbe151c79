/*
 * Fixed lookups that turn status codes, action words and server error codes into the console's
 * Chinese texts and colours; each has a fallback, so an unknown value still gives something to
 * show.
 */
#include "admin_texts.h"

#include "api_exception.h"

#include <QHash>

namespace wexa::admin
{

QString statusText(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("正常");
    case 1:
        return QStringLiteral("已冻结");
    case 2:
        return QStringLiteral("注销中");
    case 3:
        return QStringLiteral("已注销");
    default:
        return QStringLiteral("未知");
    }
}

QColor statusColor(int status)
{
    switch (status) {
    case 0:
        return {0x07, 0xC1, 0x60};
    case 1:
        return {0xE5, 0x39, 0x35};
    case 2:
        return {0xF5, 0x8A, 0x07};
    default:
        return {0x99, 0x99, 0x99};
    }
}

QString actionLabel(const QString &word)
{
    // Filled on the first call and reused afterwards; keys match exactly, including case.
    static const QHash<QString, QString> labels{
        {QStringLiteral("freeze"), QStringLiteral("冻结登录")},
        {QStringLiteral("unfreeze"), QStringLiteral("解冻登录")},
        {QStringLiteral("kick"), QStringLiteral("踢下线")},
        {QStringLiteral("delete"), QStringLiteral("删除账号")},
        {QStringLiteral("promote"), QStringLiteral("设为管理员")},
        {QStringLiteral("demote"), QStringLiteral("降为普通用户")},
    };
    return labels.value(word, word);
}

QString errorText(const ApiException &error)
{
    switch (error.code) {
    case 10005:
        return QStringLiteral("Wexa号不存在");
    case 10009:
        return QStringLiteral("无权限：创始人账号不可操作，管理员仅创始人可管理");
    default:
        // The code is inserted first and the message last, so a "%1" inside the server's message
        // is shown as it came instead of being filled in.
        return QStringLiteral("操作失败（%1）：%2").arg(error.code).arg(error.message);
    }
}

} // namespace wexa::admin
