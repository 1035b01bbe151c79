/*
 * Shows one user's profile and runs the actions on it: remark, chat, calls, blocking and deletion.
 * load() looks the user up in the friend list and the block list and stores what it finds in
 * _friend, _blockEntry and _blocked; _build() then recreates the whole column from these fields.
 * name(), wexaNo() and phone() choose among the friend record and other sources, so the page also
 * works for strangers. Row clicks start coroutines through runDetached, and those that await hold
 * a QPointer because the page may close meanwhile. After a change they reload, rebuild or leave
 * the page.
 */
#include "friend_profile_page.h"

#include "api_exception.h"
#include "call/call_service.h"
#include "chat_dao.h"
#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/avatar.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/info_band.h"
#include "ui/navigator.h"
#include "ui/screen_route.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/time_format.h"
#include "ui/transient_message.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
// A header band: the letter avatar, the name and the number.
QWidget *headerBand(const QString &name, qint64 wexaNo)
{
    auto *band = new QWidget();
    band->setObjectName(QStringLiteral("profile-header-band"));
    band->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the white background is not passed on to the avatar
    // and labels inside it.
    band->setStyleSheet(QStringLiteral("#profile-header-band { background: white; }"));
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(14);
    row->addWidget(new MiniAvatar(name, 60, band), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    auto *title = new QLabel(name, band);
    title->setObjectName(QStringLiteral("profile-name"));
    QFont big = title->font();
    // Scales whatever font the label starts with: 10 pt becomes 15 pt.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title->setFont(big);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // wexaNo() returns 0 when no source knows the user; that is shown as a dash and not as a
    // number.
    auto *number = new QLabel(QStringLiteral("Wexa号 ") +
                                  (wexaNo < 1 ? QStringLiteral("-") : QString::number(wexaNo)),
                              band);
    number->setObjectName(QStringLiteral("profile-number"));
    number->setTextInteractionFlags(Qt::TextSelectableByMouse);
    theme::setRole(number, "secondary");
    texts->addWidget(title);
    texts->addWidget(number);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return band;
}

// Returns the row it was given, so a row can be created, named and stored in one expression. The
// key becomes the object name.
InfoRow *keyed(InfoRow *row, const char *key)
{
    row->setObjectName(QString::fromLatin1(key));
    return row;
}
} // namespace

// _loading starts out true, so the first _build() shows only the spinner; load() builds the real
// content when it ends.
FriendProfilePage::FriendProfilePage(ChatService &service, const QString &userId, QWidget *parent)
    : QWidget(parent), _service(service), _userId(userId), _column(new InfoColumn())
{
    setObjectName(QStringLiteral("profile-page"));
    auto *scaffold = new BizScaffold(QStringLiteral("朋友资料"), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
    scaffold->setBody(_column);
    _build();
    runDetached(load(), QStringLiteral("profile load failed: "));
}

// Takes the first source that has the user: the friend record, then the member known to the
// service, then the block list entry, and last whatever memberName() gives for the id.
QString FriendProfilePage::name() const
{
    if (_friend)
        return _friend->displayName();
    if (const auto member = _service.userById(_userId))
        return member->displayName();
    if (_blockEntry)
        return _blockEntry->displayName();
    return _service.memberName(_userId);
}

// Asks the same sources in the same order as name(). 0 means that no number is known, and the chat
// and call actions need at least 1.
qint64 FriendProfilePage::wexaNo() const
{
    if (_friend)
        return _friend->wexaNo;
    if (const auto member = _service.userById(_userId))
        return member->wexaNo;
    return _blockEntry ? _blockEntry->wexaNo : 0;
}

// Returns the account only if it consists of exactly 11 digits; any other account, such as
// "abc123", gives an empty string and _build() leaves the phone row out. The block list entry is
// not asked.
QString FriendProfilePage::phone() const
{
    QString account;
    if (_friend)
        account = _friend->account;
    else if (const auto member = _service.userById(_userId))
        account = member->account;
    static const QRegularExpression elevenDigits(QStringLiteral("^\\d{11}$"));
    return elevenDigits.match(account).hasMatch() ? account : QString();
}

QCoro::Task<void> FriendProfilePage::load()
{
    QPointer<FriendProfilePage> self(this);
    // The results are gathered in locals and stored together after both requests, so a rebuild in
    // between does not see a new friend record beside an old block state.
    std::optional<FriendDto> found;
    try {
        const QList<FriendDto> friends = co_await _service.loadFriends();
        if (!self)
            co_return;
        for (const FriendDto &f : friends) {
            if (f.userId == _userId) {
                found = f;
                break;
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qInfo().noquote() << "profile friends failed:" << failureText(e);
        // Without the friend list the block list is not requested. The fields keep their earlier
        // values, and the page is built from them and from what the service knows, so the spinner
        // does not stay.
        _loading = false;
        _build();
        co_return;
    }
    std::optional<BlockItemDto> entry;
    try {
        const QList<BlockItemDto> blocks = co_await _service.loadBlocks();
        if (!self)
            co_return;
        for (const BlockItemDto &b : blocks) {
            if (b.userId == _userId)
                entry = b;
        }
    } catch (const std::exception &) {
        // An unknown block list shows "加入黑名单".
        if (!self)
            co_return;
    }
    // An empty result counts too: a user no longer in the friend list loses the record here, and
    // with it the remark, date and delete rows.
    _friend = found;
    _blockEntry = entry;
    _blocked = entry.has_value();
    _loading = false;
    _build();
}

// Discards every row and creates them anew, so it must be called after any change to the fields it
// reads. The rows themselves do not track later changes.
void FriendProfilePage::_build()
{
    _column->clear();
    if (_loading) {
        auto *box = new QWidget();
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 80, 0, 0);
        layout->addWidget(new Spinner(28, theme::kBrandGreen, box), 0, Qt::AlignCenter);
        _column->add(box);
        return;
    }
    const QString shownName = name();
    const qint64 number = wexaNo();
    _column->add(headerBand(shownName, number));

    auto *info = new InfoBand();
    // The handler and value below read _friend, which is empty for a stranger.
    if (_friend) {
        auto *remark = keyed(new InfoRow(QStringLiteral("备注名")), "profile-remark");
        remark->setValue(_friend->remark.isEmpty() ? QStringLiteral("未设置") : _friend->remark);
        remark->setArrow(true);
        connect(remark, &InfoRow::clicked, this,
                [this] { runDetached(_editRemark(), QStringLiteral("remark failed: ")); });
        info->add(remark);
    }
    if (const QString tel = phone(); !tel.isEmpty()) {
        auto *row = keyed(new InfoRow(QStringLiteral("电话")), "profile-phone");
        row->setValue(tel);
        info->add(row);
    }
    auto *groups = keyed(new InfoRow(QStringLiteral("共同群聊")), "profile-common-groups");
    // The count dates from this build; _showCommonGroups() asks the service again when the row is
    // clicked, so its list can differ.
    groups->setValue(QStringLiteral("%1 个").arg(_service.commonGroups(_userId).size()));
    groups->setArrow(true);
    connect(groups, &InfoRow::clicked, this,
            [this] { runDetached(_showCommonGroups(), QStringLiteral("common groups failed: ")); });
    info->add(groups);
    if (_friend && _friend->createdAt) {
        auto *added = keyed(new InfoRow(QStringLiteral("添加时间")), "profile-added");
        added->setValue(convTime(_friend->createdAt));
        info->add(added);
    }
    _column->add(info);

    auto *actions = new InfoBand();
    auto *chat = keyed(new InfoRow(QStringLiteral("发消息")), "profile-chat");
    chat->setTitleColor(theme::kBrandGreen);
    chat->setArrow(true);
    // Disabled without a number, since startDirect() is called with it. _chat() checks again at
    // the click, using the value of that moment.
    chat->setEnabled(number > 0);
    connect(chat, &InfoRow::clicked, this,
            [this] { runDetached(_chat(), QStringLiteral("start chat failed: ")); });
    actions->add(chat);
    for (const auto &[title, key] : {std::pair{"语音通话", "profile-call-voice"},
                                     std::pair{"视频通话", "profile-call-video"}}) {
        auto *call = keyed(new InfoRow(QString::fromUtf8(title)), key);
        call->setEnabled(number > 0);
        // Compares the characters; == on two plain char pointers would compare addresses. The
        // handler captures the resulting bool by value, because it outlives the loop variables.
        const bool video = QLatin1String(key) == QLatin1String("profile-call-video");
        connect(call, &InfoRow::clicked, this, [this, video] {
            runDetached(_startCall(video), QStringLiteral("start call failed: "));
        });
        actions->add(call);
    }
    auto *block =
        keyed(new InfoRow(_blocked ? QStringLiteral("移出黑名单") : QStringLiteral("加入黑名单")),
              "profile-block");
    block->setTitleColor(theme::kError);
    connect(block, &InfoRow::clicked, this, [this] {
        // _blocked is read at the click, and only the chosen coroutine is created. Both rebuild
        // the page after success, which keeps the row's title in step with the flag.
        runDetached(_blocked ? _unblock() : _block(), QStringLiteral("block change failed: "));
    });
    actions->add(block);
    _column->add(actions);

    if (_friend) {
        auto *band = new InfoBand();
        auto *remove = keyed(new InfoRow(QStringLiteral("删除好友")), "profile-delete");
        remove->setCentred(theme::kError);
        connect(remove, &InfoRow::clicked, this,
                [this] { runDetached(_deleteFriend(), QStringLiteral("delete friend failed: ")); });
        band->add(remove);
        _column->add(band);
    }
}

// Saves a new remark and reloads the page, so the name and the remark row come from the updated
// friend record.
QCoro::Task<void> FriendProfilePage::_editRemark()
{
    QPointer<FriendProfilePage> self(this);
    PromptOptions options;
    options.confirmText = QStringLiteral("保存");
    // _friend may be empty by the time this runs, in which case the prompt starts blank.
    options.initial = _friend ? _friend->remark : QString();
    options.maxLength = 32;
    const auto text = co_await promptText(this, QStringLiteral("设置备注名"),
                                          QStringLiteral("留空则恢复原名"), options);
    // !text means that the prompt returned no value. An empty string is a value and goes on to the
    // service, which is how a remark is cleared.
    if (!self || !text)
        co_return;
    try {
        co_await _service.setFriendRemark(_userId, *text);
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
        co_return;
    }
    if (!self)
        co_return;
    // The message waits for the reload, so it appears over the new remark. The page can close
    // during this second await, hence another check of self.
    co_await load();
    if (self)
        showSuccess(this, QStringLiteral("备注已更新"));
}

QCoro::Task<void> FriendProfilePage::_showCommonGroups()
{
    const QList<ConversationDto> groups = _service.commonGroups(_userId);
    // Allocated on the heap because open() below returns at once and the dialog outlives this
    // method; WA_DeleteOnClose frees it when it is closed.
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("common-groups-dialog"));
    dialog->setWindowTitle(QStringLiteral("共同群聊"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    auto *title = new QLabel(QStringLiteral("共同群聊（%1）").arg(groups.size()), dialog);
    theme::setRole(title, "dialogTitle");
    layout->addWidget(title);
    if (groups.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("暂无共同群聊"), dialog);
        theme::setRole(none, "secondary");
        layout->addWidget(none);
    } else {
        auto *list = new QListWidget(dialog);
        list->setMaximumSize(360, 320);
        list->setMinimumWidth(300);
        // A group named "Team" with 5 members gives "Team  ·  5 人"; a group without a name gets a
        // substitute text.
        for (const ConversationDto &g : groups) {
            list->addItem(QStringLiteral("%1  ·  %2 人")
                              .arg(g.name.isEmpty() ? QStringLiteral("未命名群聊") : g.name)
                              .arg(g.members.size()));
        }
        // Clicking a group only closes the dialog, as the close button does.
        connect(list, &QListWidget::itemClicked, dialog, &QDialog::accept);
        layout->addWidget(list);
    }
    auto *close = new QPushButton(QStringLiteral("关闭"), dialog);
    theme::setRole(close, "text");
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    // Nothing is awaited here; this statement makes the method a coroutine, so it yields the task
    // that runDetached takes.
    co_return;
}

QCoro::Task<void> FriendProfilePage::_chat()
{
    QPointer<FriendProfilePage> self(this);
    const qint64 number = wexaNo();
    if (number < 1)
        co_return;
    // Taken before the await, so the conversation opens under the name shown at the click even if
    // a reload changes it meanwhile.
    const QString title = name();
    try {
        const QString id = co_await _service.startDirect(number);
        if (self)
            openConversation(this, id, title);
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
    } catch (const std::exception &e) {
        if (self)
            showFailure(this, QStringLiteral("发起聊天失败：") + failureText(e));
    }
}

QCoro::Task<void> FriendProfilePage::_startCall(bool video)
{
    QPointer<FriendProfilePage> self(this);
    const qint64 number = wexaNo();
    if (number < 1)
        co_return;
    // A null instance means that there are no calls to offer, so the user is told before any
    // request is made.
    CallService *calls = CallService::instance();
    if (!calls) {
        showFailure(this, QStringLiteral("当前平台暂不支持通话"));
        co_return;
    }
    const QString title = name();
    const QString userId = _userId;
    try {
        QString conversationId;
        const QList<db::Conversation> stored = co_await _service.dao().allConversations();
        // Looks for a stored direct conversation with this user. Groups are skipped by their type,
        // and the first match ends the search; if there is none, the id stays empty and a
        // conversation is started by number.
        for (const db::Conversation &c : stored) {
            if (c.type == QLatin1String("direct") && c.peerUserId == userId) {
                conversationId = c.id;
                break;
            }
        }
        if (conversationId.isEmpty())
            conversationId = co_await _service.startDirect(number);
        if (!self)
            co_return;
        // Fetched again, because the pointer read before the awaits may be out of date by now. If
        // the service is gone, the call is dropped without a message.
        calls = CallService::instance();
        if (calls)
            co_await calls->startCall(conversationId, userId, title, video);
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
    } catch (const std::exception &e) {
        if (self)
            showFailure(this, QStringLiteral("发起通话失败：") + failureText(e));
    }
}

// Asks for confirmation first, unlike _unblock(). The question is put together with name() before
// the coroutine suspends.
QCoro::Task<void> FriendProfilePage::_block()
{
    QPointer<FriendProfilePage> self(this);
    const bool yes = co_await confirmAction(
        this, QStringLiteral("加入黑名单"),
        QStringLiteral("将 ") + name() +
            QStringLiteral(" 加入黑名单后，对方不能再给你发消息。可随时在“设置 → 黑名单”中移除。"),
        QStringLiteral("加入"), true);
    if (!self || !yes)
        co_return;
    try {
        co_await _service.blockUser(_userId);
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
        co_return;
    }
    if (!self)
        co_return;
    // The flag is set locally and no list is fetched; _blockEntry stays as it was until the next
    // load().
    _blocked = true;
    _build();
    showSuccess(this, QStringLiteral("已加入黑名单"));
}

QCoro::Task<void> FriendProfilePage::_unblock()
{
    QPointer<FriendProfilePage> self(this);
    try {
        co_await _service.unblockUser(_userId);
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
        co_return;
    }
    if (!self)
        co_return;
    // _blockEntry is kept on purpose of display: a stranger known only through it still has a name
    // and number in the rebuilt page. The next load() replaces it.
    _blocked = false;
    _build();
    showSuccess(this, QStringLiteral("已移出黑名单"));
}

QCoro::Task<void> FriendProfilePage::_deleteFriend()
{
    QPointer<FriendProfilePage> self(this);
    const bool yes = co_await confirmAction(this, QStringLiteral("删除好友"),
                                            QStringLiteral("确定将 ") + name() +
                                                QStringLiteral(" 从好友列表中删除吗？"),
                                            QStringLiteral("删除"), true);
    // Closing the page while the question is open ends the action just as declining does; the
    // friend is removed only after a yes.
    if (!self || !yes)
        co_return;
    try {
        co_await _service.removeFriend(_userId);
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
        co_return;
    }
    if (!self)
        co_return;
    // Shown before the page is popped, while it is still in place to carry the message. _friend is
    // not reset, as the page is about to go.
    showSuccess(this, QStringLiteral("已删除好友"));
    if (Navigator *navigator = Navigator::of(this))
        navigator->popPage(this);
}

} // namespace wexa
