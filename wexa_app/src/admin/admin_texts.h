#pragma once

#include <QColor>
#include <QString>

namespace wexa
{

class ApiException;

// The console's words for account states, actions and refusals.
namespace admin
{

// The founder account's Wexa号; it is protected from every action.
inline constexpr qint64 kFounderWexaNo = 1;

// "正常", "已冻结", "注销中", "已注销", else "未知".
QString statusText(int status);
// Green, red, orange, grey (also for unknown states).
QColor statusColor(int status);
// "冻结登录", "解冻登录", "踢下线", "删除账号", "设为管理员", "降为普通用户"; the word itself
// for anything else.
QString actionLabel(const QString &word);
// 10005 and 10009 in words; "操作失败（code）：" and the server's message otherwise.
QString errorText(const ApiException &error);

} // namespace admin
} // namespace wexa
