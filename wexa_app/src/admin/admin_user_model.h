#pragma once

#include "rest_records.h"

#include <QAbstractListModel>
#include <QList>

namespace wexa
{

// The accounts the console lists, one row each.
class AdminUserModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { UserRole = Qt::UserRole + 1, WexaNoRole };

    using QAbstractListModel::QAbstractListModel;

    void setUsers(QList<AdminUserDto> users);
    const QList<AdminUserDto> &users() const { return _users; }
    // The row of an account, or -1.
    int rowOf(qint64 wexaNo) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<AdminUserDto> _users;
};

} // namespace wexa

Q_DECLARE_METATYPE(wexa::AdminUserDto)
