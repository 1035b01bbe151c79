/*
 * Turns an error code into a sentence for the user: three codes have fixed wording, others show
 * code and message.
 */
#include "friend_error.h"

#include "api_exception.h"

namespace wexa
{

QString friendError(const ApiException &error)
{
    switch (error.code) {
    case 10005:
        return QStringLiteral("未找到该账号（手机号需对方允许被搜索）");
    case 20006:
        return QStringLiteral("不能添加自己为好友");
    case 20007:
        return QStringLiteral("你们已经是好友了");
    default:
        return QStringLiteral("出错了（%1）：%2").arg(error.code).arg(error.message);
    }
}

} // namespace wexa
