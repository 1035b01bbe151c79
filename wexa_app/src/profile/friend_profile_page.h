#pragma once

#include "rest_records.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

namespace wexa
{

class ChatService;
class InfoColumn;

// One other user, friend or not: name, Wexa号, remark, phone, common groups, since when
// friends; start a chat, block or unblock, edit the remark, delete the friend. The call rows
// wait for the calls feature and say so. Keys: "profile-page", "profile-name",
// "profile-number", "profile-remark", "profile-phone", "profile-common-groups",
// "profile-added", "profile-chat", "profile-call-voice", "profile-call-video",
// "profile-block", "profile-delete".
class FriendProfilePage : public QWidget
{
    Q_OBJECT
public:
    FriendProfilePage(ChatService &service, const QString &userId, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    bool isBlocked() const { return _blocked; }
    const std::optional<FriendDto> &friendRecord() const { return _friend; }
    QString name() const;
    qint64 wexaNo() const;
    QString phone() const;

    QCoro::Task<void> load();

private:
    void _build();
    QCoro::Task<void> _editRemark();
    QCoro::Task<void> _showCommonGroups();
    QCoro::Task<void> _chat();
    QCoro::Task<void> _startCall(bool video);
    QCoro::Task<void> _block();
    QCoro::Task<void> _unblock();
    QCoro::Task<void> _deleteFriend();

    ChatService &_service;
    QString _userId;
    InfoColumn *_column;
    bool _loading = true;
    bool _blocked = false;
    std::optional<FriendDto> _friend;
    // This user's block list entry: names a blocked stranger.
    std::optional<BlockItemDto> _blockEntry;
};

} // namespace wexa
