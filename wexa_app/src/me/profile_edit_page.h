#pragma once

#include "ui/biz_scaffold.h"

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace wexa
{

class ChatService;
class MeAvatar;
class Spinner;

// "编辑资料": the avatar (changed from a picked picture scaled to at most 512 pixels, or
// removed) and the nickname (at most 30 characters; empty shows the account instead).
// Keys: "profile-edit-page", "profile-avatar", "profile-avatar-change", "profile-avatar-clear",
// "profile-nickname", "profile-nickname-save".
class ProfileEditPage : public BizScaffold
{
    Q_OBJECT
public:
    static constexpr int kNicknameMax = 30;
    // Asks for a picture file; "" when nothing was picked.
    using ImagePicker = std::function<QString(QWidget *parent)>;

    ProfileEditPage(ChatService &chat, QWidget *parent = nullptr);

    // Replaces the file dialog (tests, tools); an empty picker restores it.
    static void setImagePicker(ImagePicker picker);

private:
    void _render();
    QCoro::Task<void> _changeAvatar();
    QCoro::Task<void> _clearAvatar();
    QCoro::Task<void> _saveNickname();

    ChatService &_chat;
    bool _saving = false;
    bool _avatarBusy = false;
    MeAvatar *_avatar;
    Spinner *_avatarSpinner;
    QPushButton *_change;
    QPushButton *_clear;
    QLineEdit *_nickname;
    QPushButton *_save;
    Spinner *_saveSpinner;
};

} // namespace wexa
