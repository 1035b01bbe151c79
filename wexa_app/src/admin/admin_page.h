#pragma once

#include "rest_records.h"
#include "ui/biz_scaffold.h"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;

namespace wexa
{

class AdminUserModel;
class ChatService;

// "用户管理", the administrators' console: the first 100 accounts, lookup by Wexa号, and per
// account a sheet of actions (freeze or unfreeze, kick, promote or demote for the founder
// only, delete after a confirmation). The server enforces every rule; the founder account
// (Wexa号 1) never opens a sheet.
// Keys: "admin-page", "admin-search", "admin-search-go", "admin-error", "admin-list",
// "admin-loading".
class AdminPage : public BizScaffold
{
    Q_OBJECT
public:
    static constexpr int kBarMs = 2000;

    AdminPage(ChatService &chat, QWidget *parent = nullptr);

    AdminUserModel *model() const { return _model; }
    QListView *list() const { return _list; }
    bool isLoading() const { return _loading; }
    QString error() const { return _error.value_or(QString()); }
    // The sheet words offered for an account, in order; empty for the founder account.
    QStringList choicesFor(const AdminUserDto &user) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _openRow(const QModelIndex &index);
    bool _isFounder() const;
    void _render();
    QCoro::Task<void> _load();
    QCoro::Task<void> _lookup();
    QCoro::Task<void> _showActions(AdminUserDto user);

    ChatService &_chat;
    AdminUserModel *_model;
    bool _loading = true;
    std::optional<QString> _error;
    QLineEdit *_search;
    QLabel *_errorLabel;
    QListView *_list;
    QStackedLayout *_stack;
};

} // namespace wexa
