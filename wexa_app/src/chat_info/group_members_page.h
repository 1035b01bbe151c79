#pragma once

#include "rest_records.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace wexa
{

class BizScaffold;
class ChatService;
class RowListView;

// Every member of a group; the owner adds members and removes them (context menu of a row).
// Keys: "group-members-page", "group-invite-qr", "group-add-member", "group-member-list",
// "group-members-loading".
class GroupMembersPage : public QWidget
{
    Q_OBJECT
public:
    GroupMembersPage(ChatService &service, const QString &conversationId,
                     QWidget *parent = nullptr);

    RowListView *list() const { return _list; }
    bool isOwner() const;
    void rebuild();

    QCoro::Task<void> removeMember(MemberDto member);
    QCoro::Task<void> addMembers();

private:
    void _onContext(int row, const QPoint &globalPos);

    ChatService &_service;
    QString _id;
    BizScaffold *_scaffold;
    QStackedLayout *_stack;
    QLabel *_loading;
    RowListView *_list;
};

} // namespace wexa
