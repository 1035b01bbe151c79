#pragma once

#include "rest_records.h"
#include "tables.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

namespace wexa
{

class BizScaffold;
class ChatService;
class RowListView;

// The contacts tab: incoming friend requests, the friends with their online marks and the
// stored groups. A tap on a friend starts a chat; the context menu offers the profile and
// deleting the friend. Keys: "contacts-page", "contacts-add", "contacts-new-group",
// "contacts-list", "request-accept" / "request-reject" (per request row).
class ContactsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ContactsPage(ChatService &service, QWidget *parent = nullptr);

    RowListView *list() const { return _list; }
    const QList<FriendDto> &friends() const { return _friends; }
    const QList<FriendRequestDto> &requests() const { return _requests; }
    bool isLoading() const { return _loading; }
    // Runs the load again (pull-down).
    QCoro::Task<void> reload();

private:
    QCoro::Task<void> _load();
    void _rebuild();
    void _onActivated(int row);
    void _onContext(int row, const QPoint &globalPos);
    QCoro::Task<void> _openFriend(FriendDto friendDto);
    QCoro::Task<void> _deleteFriend(FriendDto friendDto);
    QCoro::Task<void> _respond(FriendRequestDto request, bool accept);
    QCoro::Task<void> _createGroup();
    void _openProfile(const QString &userId);

    ChatService &_service;
    BizScaffold *_scaffold;
    RowListView *_list;
    QList<FriendDto> _friends;
    QList<FriendRequestDto> _requests;
    QList<db::Conversation> _groups;
    bool _loading = false;
    QString _error;
};

// The display name of a friend request: nickname, else account, else "Wexa号 " and the number.
QString requestName(const FriendRequestDto &request);

} // namespace wexa
