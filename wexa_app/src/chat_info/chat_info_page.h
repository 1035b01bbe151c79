#pragma once

#include "rest_records.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace wexa
{

class ChatService;
class InfoColumn;
class ToggleSwitch;

// The settings of one conversation: for a group its name, members, QR code, announcement
// and the owner's actions; for a direct chat the other person; for both search, mute, pin
// and clearing the local history. Keys: "chat-info-page", "info-announcement-preview",
// "info-view-members", "info-group-qr", "info-announcement", "info-open-profile",
// "info-search", "info-muted", "info-pinned", "info-rename", "info-dissolve", "info-leave",
// "info-clear".
class ChatInfoPage : public QWidget
{
    Q_OBJECT
public:
    // title: what the opener shows for the conversation (a group without a name has one).
    ChatInfoPage(ChatService &service, const QString &conversationId, const QString &title = {},
                 QWidget *parent = nullptr);

    QString conversationId() const { return _id; }
    bool isGroup() const;
    bool isOwner() const;
    QString groupName() const;
    QString announcement() const;
    // Builds the bands again from the service's cached record.
    void rebuild();

    QCoro::Task<void> editAnnouncement();
    QCoro::Task<void> rename();
    QCoro::Task<void> leave();
    QCoro::Task<void> dissolve();
    QCoro::Task<void> clearHistory();

private:
    QWidget *_groupBand(const ConversationDto &dto);
    QWidget *_peerBand(const MemberDto &peer);
    void _showAnnouncement();
    void _toast(const QString &text);
    void _backHome();

    ChatService &_service;
    QString _id;
    QString _title;
    InfoColumn *_column;
    QPointer<ToggleSwitch> _muted;
    QPointer<ToggleSwitch> _pinned;
};

} // namespace wexa
