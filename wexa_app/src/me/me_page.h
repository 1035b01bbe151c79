#pragma once

#include "ui/biz_scaffold.h"

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;

namespace wexa
{

class ChatService;
class EntryRow;
class MeAvatar;
class Navigator;

// The "我" tab: the user's header (rebuilt on every profile change) and the entries to the
// account screens, the administrators' console (administrators only), the about dialog and
// sign-out, which asks first.
// Keys: "me-page", "me-avatar", "me-name", "me-wexa-no", "me-admin", "me-profile",
// "me-membership", "me-qr", "me-password", "me-settings", "me-about", "me-logout".
class MePage : public BizScaffold
{
    Q_OBJECT
public:
    MePage(ChatService &chat, std::function<void()> onLogout, QWidget *parent = nullptr);

    // The header's name: the nickname, else the masked account, else "Wexa号 " and the number.
    static QString headerName(const QString &nickname, const QString &account, qint64 wexaNo);

private:
    void _rebuildHeader();
    QCoro::Task<void> _open(QWidget *page);
    QCoro::Task<void> _changePassword();
    QCoro::Task<void> _about();
    QCoro::Task<void> _confirmLogout();

    ChatService &_chat;
    std::function<void()> _onLogout;
    MeAvatar *_avatar;
    QLabel *_name;
    QLabel *_number;
};

} // namespace wexa
