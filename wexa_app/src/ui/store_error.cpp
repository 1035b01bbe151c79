/*
 * Turns an exception into Chinese text for the user when it is classified as a store fault, and
 * into nullopt otherwise, so that a caller can fall back to other wording. Both public functions
 * classify first and then choose by the same fault kinds; they differ in whether the text speaks
 * of local data or of an unsent message. A new fault kind therefore needs a decision in both
 * switches.
 */
#include "store_error.h"

#include "store_fault.h"

#include <QDir>

namespace wexa
{

namespace
{

// The folder is known only when the exception is a StoreUnavailable; for other types the callers
// use a wording without a path.
std::optional<QString> unwritableFolderOf(const std::exception &error)
{
    if (const auto *unavailable = dynamic_cast<const db::StoreUnavailable *>(&error))
        return QDir::toNativeSeparators(unavailable->folder());
    return std::nullopt;
}

} // namespace

std::optional<QString> storeFailureText(const std::exception &error)
{
    const auto fault = db::storeFaultOf(error);
    if (!fault)
        return std::nullopt;
    switch (*fault) {
    case db::StoreFault::full:
        return QStringLiteral("磁盘空间不足，无法保存本地数据，请清理磁盘后重试");
    case db::StoreFault::unwritable:
        if (const auto folder = unwritableFolderOf(error))
            return QStringLiteral("无法写入数据文件夹：%1，请检查该文件夹的权限或所在磁盘后重试")
                .arg(*folder);
        return QStringLiteral("无法写入本地数据文件，请检查数据文件夹的权限后重试");
    case db::StoreFault::damaged:
        return QStringLiteral("本地数据已损坏，已重建本地数据，请重试");
    // Leaves the switch for the general text, which carries the exception's own message read as
    // UTF-8.
    case db::StoreFault::other:
        break;
    }
    return QStringLiteral("本地数据读写失败，请重试（%1）").arg(QString::fromUtf8(error.what()));
}

std::optional<QString> storeSendFailureText(const std::exception &error)
{
    const auto fault = db::storeFaultOf(error);
    if (!fault)
        return std::nullopt;
    switch (*fault) {
    case db::StoreFault::full:
        return QStringLiteral("磁盘空间不足，消息未发送");
    case db::StoreFault::unwritable:
        if (const auto folder = unwritableFolderOf(error))
            return QStringLiteral("无法写入数据文件夹：%1，消息未发送").arg(*folder);
        return QStringLiteral("无法写入本地数据文件，消息未发送");
    case db::StoreFault::damaged:
        return QStringLiteral("本地数据已损坏并已重建，消息未发送，请重新发送");
    case db::StoreFault::other:
        break;
    }
    return QStringLiteral("本地数据写入失败，消息未发送（%1）")
        .arg(QString::fromUtf8(error.what()));
}

} // namespace wexa
