/*
 * Turns exceptions into text for the user. failureText chooses by the exception's dynamic type;
 * apiError looks server codes up in its table and sends other failures through failureText behind
 * a network prefix. apiErrorText has its own table, so one code can read differently: 10004 is a
 * wrong password in apiError but an expired sign-in in apiErrorText.
 */
#include "api_error.h"

#include "api_exception.h"
#include "json_bounded.h"

namespace wexa
{

QString failureText(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&error))
        return api->toString();
    if (const auto *net = dynamic_cast<const NetworkException *>(&error))
        return net->toString();
    // The reader's own words name keys and types; the user hears what happened.
    if (dynamic_cast<const FormatError *>(&error))
        return QStringLiteral("服务器返回的数据无法识别");
    return QString::fromUtf8(error.what());
}

QString apiError(const std::exception &error)
{
    const auto *api = dynamic_cast<const ApiException *>(&error);
    if (!api)
        return QStringLiteral("网络异常：") + failureText(error);
    switch (api->code) {
    case 10004:
        return QStringLiteral("密码错误");
    case 10008:
        return QStringLiteral("账号已被冻结或删除");
    case 10018:
        return QStringLiteral("请求过于频繁，请稍后再试");
    case 20017:
        return QStringLiteral("对方已将你加入黑名单，消息未送达");
    case 30002:
        return QStringLiteral("内容不存在或已删除");
    case 30003:
        return QStringLiteral("没有权限执行该操作");
    case 30004:
        return QStringLiteral("请勿重复操作");
    case 30005:
        return QStringLiteral("库存不足或商品已下架");
    case 30006:
        return QStringLiteral("该模块已被管理员关闭");
    default:
        // A code without its own sentence shows the server's message unchanged.
        return api->message;
    }
}

// Rethrowing recovers the object behind the pointer, and catching it by reference keeps its
// dynamic type, so an ApiException still reaches the code table. A null pointer or an object not
// derived from std::exception ends at the generic text.
QString apiError(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return apiError(e);
    } catch (...) {
    }
    return QStringLiteral("网络异常：未知错误");
}

QString apiErrorText(const ApiException &error)
{
    switch (error.code) {
    case 10004:
        return QStringLiteral("登录已失效，请重新登录");
    case 10005:
        return QStringLiteral("Wexa号不存在");
    case 20006:
        return error.message;
    case 20017:
        return QStringLiteral("对方已将你加入黑名单，消息未送达");
    default:
        return QStringLiteral("出错了（%1）：%2").arg(error.code).arg(error.message);
    }
}

} // namespace wexa
