/*
 * Lets the signed-in user change or remove the avatar and edit the nickname, with ChatService
 * doing the server work. The constructor builds the widgets and ties the buttons to coroutines,
 * which set a busy flag, call _render(), wait for the service, report by toast and clear the flag
 * again. _render() derives the buttons and spinners from the two flags and the session, so a
 * change to any of these has to be followed by a call to it. The page can be destroyed while a
 * call is pending, so each coroutine asks a QPointer before it touches the page again.
 */
#include "profile_edit_page.h"

#include "avatar_image.h"
#include "me_avatar.h"

#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTemporaryFile>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
// One picker for the whole process, created empty at the first call and returned by reference so
// that setImagePicker() can assign to it.
ProfileEditPage::ImagePicker &picker()
{
    static ProfileEditPage::ImagePicker chosen;
    return chosen;
}

// An installed picker takes the place of the dialog. An empty result means nothing was chosen, and
// _changeAvatar() then stops.
QString pickImage(QWidget *parent)
{
    if (picker())
        return picker()(parent);
    return QFileDialog::getOpenFileName(parent, QStringLiteral("选择头像"), QString(),
                                        QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp *.gif "
                                                       "*.bmp)"));
}
} // namespace

// Reaches pages that are already open too, because pickImage() looks the picker up at each use.
void ProfileEditPage::setImagePicker(ImagePicker chosen)
{
    picker() = std::move(chosen);
}

ProfileEditPage::ProfileEditPage(ChatService &chat, QWidget *parent)
    : BizScaffold(QStringLiteral("编辑资料"), parent), _chat(chat)
{
    setObjectName(QStringLiteral("profile-edit-page"));
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);

    // Avatar band.
    auto *avatarCard = new SectionCard();
    auto *band = new QHBoxLayout();
    band->setSpacing(16);
    auto *avatarHolder = new QWidget();
    avatarHolder->setFixedSize(64, 64);
    auto *avatarStack = new QStackedLayout(avatarHolder);
    _avatar = new MeAvatar(chat, 64);
    _avatar->setObjectName(QStringLiteral("profile-avatar"));
    _avatarSpinner = new Spinner(28, theme::kBrandGreen);
    auto *spinnerBox = new QWidget();
    auto *spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(_avatarSpinner, 0, Qt::AlignCenter);
    // The order counts: _render() shows the avatar as index 0 and the spinner as index 1, and it
    // finds this layout through the avatar's parent widget.
    avatarStack->addWidget(_avatar);
    avatarStack->addWidget(spinnerBox);
    band->addWidget(avatarHolder);
    _change = new QPushButton(QStringLiteral("更换头像"));
    _change->setObjectName(QStringLiteral("profile-avatar-change"));
    theme::setRole(_change, "text");
    _clear = new QPushButton(QStringLiteral("移除头像"));
    _clear->setObjectName(QStringLiteral("profile-avatar-clear"));
    theme::setRole(_clear, "textDanger");
    band->addWidget(_change);
    band->addWidget(_clear);
    band->addStretch(1);
    avatarCard->cardLayout()->addLayout(band);
    column->addWidget(avatarCard);

    // Nickname band.
    auto *nameCard = new SectionCard();
    auto *caption = new QLabel(QStringLiteral("昵称"));
    theme::setRole(caption, "title");
    nameCard->cardLayout()->addWidget(caption);
    _nickname = new QLineEdit(chat.session().nickname);
    _nickname->setObjectName(QStringLiteral("profile-nickname"));
    _nickname->setMaxLength(kNicknameMax);
    _nickname->setAccessibleName(QStringLiteral("昵称"));
    nameCard->cardLayout()->addWidget(_nickname);
    auto *help =
        new QLabel(QStringLiteral("昵称展示在聊天列表、群成员和资料页；留空则显示账号或 Wexa号"));
    help->setWordWrap(true);
    theme::setRole(help, "secondary");
    nameCard->cardLayout()->addWidget(help);
    auto *saveRow = new QHBoxLayout();
    _save = new QPushButton(QStringLiteral("保存昵称"));
    _save->setObjectName(QStringLiteral("profile-nickname-save"));
    theme::setRole(_save, "primary");
    _save->setMinimumHeight(40);
    // A child of the button but in no layout, so _render() has to place it by hand.
    _saveSpinner = new Spinner(16, Qt::white, _save);
    saveRow->addWidget(_save, 1);
    nameCard->cardLayout()->addLayout(saveRow);
    column->addWidget(nameCard);

    auto *note = new QLabel(
        QStringLiteral("Wexa号 %1 不可修改；头像对所有聊天对象可见。").arg(chat.session().wexaNo));
    note->setObjectName(QStringLiteral("profile-note"));
    note->setWordWrap(true);
    theme::setRole(note, "secondary");
    note->setContentsMargins(16, 8, 16, 0);
    column->addWidget(note);
    column->addStretch(1);
    scroll->setWidget(content);
    setBody(scroll);

    connect(_change, &QPushButton::clicked, this,
            [this] { runDetached(_changeAvatar(), QStringLiteral("change avatar failed: ")); });
    connect(_clear, &QPushButton::clicked, this,
            [this] { runDetached(_clearAvatar(), QStringLiteral("clear avatar failed: ")); });
    connect(_save, &QPushButton::clicked, this,
            [this] { runDetached(_saveNickname(), QStringLiteral("save nickname failed: ")); });
    // Enter takes the same path as the button, and click() does nothing while the button is
    // disabled, so Enter starts no second save.
    connect(_nickname, &QLineEdit::returnPressed, _save, &QPushButton::click);
    // Follows profile changes while the page is open. The nickname field is left out, so such a
    // change does not overwrite text being typed.
    chat.profileRev().subscribe(this, [this](int) {
        _avatar->reload();
        _render();
    });
    _render();
}

void ProfileEditPage::_render()
{
    // The cast holds only while the avatar sits directly in the holder whose layout is the
    // QStackedLayout from the constructor.
    static_cast<QStackedLayout *>(_avatar->parentWidget()->layout())
        ->setCurrentIndex(_avatarBusy ? 1 : 0);
    _change->setEnabled(!_avatarBusy);
    _clear->setEnabled(!_avatarBusy);
    // Without a stored avatar file there is nothing to remove.
    _clear->setVisible(!_chat.session().avatarFileId.isEmpty());
    _save->setEnabled(!_saving);
    _save->setText(_saving ? QString() : QStringLiteral("保存昵称"));
    _saveSpinner->setVisible(_saving);
    // Centred anew on each call, since the button's width follows the page: in a button of 200 by
    // 40, a spinner of 16 by 16 goes to (92, 12).
    _saveSpinner->move((_save->width() - _saveSpinner->width()) / 2,
                       (_save->height() - _saveSpinner->height()) / 2);
}

// Shares _avatarBusy with _clearAvatar(), so a change and a removal cannot overlap. Saving the
// nickname has its own flag and may run meanwhile.
QCoro::Task<void> ProfileEditPage::_changeAvatar()
{
    if (_avatarBusy)
        co_return;
    // Picking comes before the flag is set, so a cancel has no state to undo.
    const QString picked = pickImage(this);
    if (picked.isEmpty())
        co_return;
    QPointer<ProfileEditPage> self(this);
    _avatarBusy = true;
    _render();
    try {
        // QTemporaryFile deletes its file when destroyed. The pointer lives in the coroutine's
        // frame until the try block ends, which keeps the file on disk for the whole upload.
        const std::unique_ptr<QTemporaryFile> scaled = scaledAvatarFile(picked);
        // Throwing here sends an unreadable picture through the same toast and flag reset as a
        // failed upload.
        if (!scaled)
            throw std::runtime_error("无法读取图片");
        co_await _chat.updateAvatar(scaled->fileName());
        if (self)
            toast(this, QStringLiteral("头像已更新"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, QStringLiteral("上传失败：") + apiError(e));
    }
    // Placed after the try block so that success and failure both release the buttons.
    if (self) {
        _avatarBusy = false;
        _render();
    }
}

QCoro::Task<void> ProfileEditPage::_clearAvatar()
{
    if (_avatarBusy)
        co_return;
    QPointer<ProfileEditPage> self(this);
    _avatarBusy = true;
    _render();
    try {
        co_await _chat.clearAvatar();
        if (self)
            toast(this, QStringLiteral("已恢复默认头像"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, QStringLiteral("操作失败：") + apiError(e));
    }
    if (self) {
        _avatarBusy = false;
        _render();
    }
}

QCoro::Task<void> ProfileEditPage::_saveNickname()
{
    if (_saving)
        co_return;
    // Blanks around the name are dropped before the check, so a field of three spaces is sent as
    // an empty nickname, which is allowed.
    const QString text = _nickname->text().trimmed();
    // size() counts UTF-16 units, as the field's own limit does: an emoji that takes two units
    // counts twice, so 15 of them reach 30.
    if (text.size() > kNicknameMax) {
        toast(this, QStringLiteral("昵称最多 30 个字符"));
        co_return;
    }
    QPointer<ProfileEditPage> self(this);
    _saving = true;
    _render();
    try {
        co_await _chat.updateNickname(text);
        if (self) {
            // Shows what the session now holds, not the raw input, so trimmed blanks vanish from
            // the field as well.
            _nickname->setText(_chat.session().nickname);
            toast(this, QStringLiteral("昵称已保存"));
        }
    } catch (const std::exception &e) {
        if (self)
            toast(this, QStringLiteral("保存失败：") + apiError(e));
    }
    if (self) {
        _saving = false;
        _render();
    }
}

} // namespace wexa
