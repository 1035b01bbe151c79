/*
 * A flat, read-only list model over the accounts: setUsers() swaps the whole list, and data()
 * hands out the full record for painting, the number alone, or one line of text for display and
 * screen readers.
 */
#include "admin_user_model.h"

#include "admin_texts.h"

namespace wexa
{

void AdminUserModel::setUsers(QList<AdminUserDto> users)
{
    // The reset makes attached views drop indexes into the old list.
    beginResetModel();
    _users = std::move(users);
    endResetModel();
}

int AdminUserModel::rowOf(qint64 wexaNo) const
{
    for (int i = 0; i < _users.size(); ++i) {
        if (_users.at(i).wexaNo == wexaNo)
            return i;
    }
    return -1;
}

int AdminUserModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is an account row, and those have no children.
    return parent.isValid() ? 0 : static_cast<int>(_users.size());
}

QVariant AdminUserModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _users.size())
        return {};
    const AdminUserDto &user = _users.at(index.row());
    switch (role) {
    case UserRole:
        return QVariant::fromValue(user);
    case WexaNoRole:
        return user.wexaNo;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        QString badge;
        if (user.wexaNo == admin::kFounderWexaNo)
            badge = QStringLiteral(" 创始人");
        else if (user.isAdmin())
            badge = QStringLiteral(" 管理员");
        // The founder with an empty account and status 0 reads "Wexa号 1 创始人，—，正常".
        return QStringLiteral("Wexa号 %1%2，%3，%4")
            .arg(user.wexaNo)
            .arg(badge)
            .arg(user.account.isEmpty() ? QStringLiteral("—") : user.account)
            .arg(admin::statusText(user.status));
    }
    default:
        return {};
    }
}

} // namespace wexa
