/*
 * Builds the settings page of one conversation from the details the chat service holds, and runs
 * the actions its rows start. rebuild creates the bands anew, with contents that depend on group
 * or single chat and on ownership, and runs again after a saved name or announcement. The two
 * switches also follow the service's muted and pinned lists. Actions are coroutines started
 * detached; they ask the user, call the service and report back. The page may be destroyed while
 * one waits, so they hold a guarded pointer and test it after waiting.
 */
#include "chat_info_page.h"

#include "api_exception.h"
#include "chat_dao.h"
#include "chat_service.h"
#include "group_invite_dialog.h"
#include "group_members_page.h"
#include "profile/friend_profile_page.h"
#include "search/chat_search_page.h"
#include "ui/api_error.h"
#include "ui/avatar.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/elided_label.h"
#include "ui/info_band.h"
#include "ui/navigator.h"
#include "ui/screen_route.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
// Ten members in five columns fill two rows, so in a large group the "查看全部" box starts a third.
constexpr int kShownMembers = 10;
constexpr int kMemberColumns = 5;

// A label that reports clicks (the announcement preview, the "查看全部" box).
class ClickLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // A plain function rather than a signal, which spares this local class Q_OBJECT. Left empty, a
    // click does nothing.
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The handler runs before QLabel's own, so it must not delete the label on the spot.
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
        QLabel::mouseReleaseEvent(event);
    }
};

// Stacks an avatar over a name. The layout makes the avatar a child of the cell, so callers may
// pass one without a parent.
QWidget *memberCell(const QString &name, QWidget *avatar, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    auto *label = new QLabel(cell);
    label->setAlignment(Qt::AlignHCenter);
    theme::setRole(label, "secondary");
    // The name is cut to 56 pixels in the label's font; the tooltip keeps it whole.
    label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, 56));
    label->setToolTip(name);
    column->addWidget(label);
    return cell;
}
} // namespace

ChatInfoPage::ChatInfoPage(ChatService &service, const QString &conversationId,
                           const QString &title, QWidget *parent)
    : QWidget(parent), _service(service), _id(conversationId), _title(title),
      _column(new InfoColumn())
{
    setObjectName(QStringLiteral("chat-info-page"));
    auto *scaffold = new BizScaffold(QStringLiteral("聊天信息"), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
    scaffold->setBody(_column);

    // Subscribed before the first rebuild, when there is no switch yet, hence the test inside. The
    // list may change from elsewhere too, and the switch then follows it.
    _service.muted().subscribe(this, [this](const QStringList &ids) {
        if (_muted)
            _muted->setChecked(ids.contains(_id));
    });
    _service.pinned().subscribe(this, [this](const QStringList &ids) {
        if (_pinned)
            _pinned->setChecked(ids.contains(_id));
    });
    rebuild();
}

bool ChatInfoPage::isGroup() const
{
    // Without details the conversation counts as not being a group, so the group rows stay away.
    const auto dto = _service.convDto(_id);
    return dto && dto->type == u"group";
}

bool ChatInfoPage::isOwner() const
{
    const auto dto = _service.convDto(_id);
    // An empty owner id never matches, not even an empty user id in the session.
    return dto && !dto->ownerId.isEmpty() && dto->ownerId == _service.session().userId;
}

// Falls back from the name in the details to the title the page was opened with, then to a general
// word, so the result is never empty.
QString ChatInfoPage::groupName() const
{
    const auto dto = _service.convDto(_id);
    if (dto && !dto->name.isEmpty())
        return dto->name;
    return _title.isEmpty() ? QStringLiteral("群聊") : _title;
}

QString ChatInfoPage::announcement() const
{
    const auto dto = _service.convDto(_id);
    return dto ? dto->announcement : QString();
}

// Starts from an empty column each time, so rows are never updated singly. Without details it
// still offers search, the two switches and clearing.
void ChatInfoPage::rebuild()
{
    _column->clear();
    const auto dto = _service.convDto(_id);
    const bool group = isGroup();
    if (group) {
        // group is true only if isGroup found details for this same id, so dto can be
        // dereferenced.
        _column->add(_groupBand(*dto));
    } else if (dto) {
        for (const MemberDto &m : dto->members) {
            // The peer is the first member other than the signed-in user. If there is none, the
            // page has no profile row.
            if (m.userId != _service.session().userId) {
                _column->add(_peerBand(m));
                break;
            }
        }
    }

    auto *common = new InfoBand();
    auto *search = new InfoRow(QStringLiteral("查找聊天记录"));
    search->setObjectName(QStringLiteral("info-search"));
    search->setArrow(true);
    connect(search, &InfoRow::clicked, this,
            [this] { pushScreen(this, new ChatSearchPage(_service, _id)); });
    common->add(search);
    // One pass builds each switch row. The new switch replaces the remembered one, so the
    // subscriptions made in the constructor reach the row now on screen.
    for (const auto &[title, key, muted] : {std::tuple{"消息免打扰", "info-muted", true},
                                            std::tuple{"置顶聊天", "info-pinned", false}}) {
        auto *row = new InfoRow(QString::fromUtf8(title));
        auto *toggle = new ToggleSwitch(row);
        toggle->setObjectName(QString::fromLatin1(key));
        toggle->setAccessibleName(QString::fromUtf8(title));
        // Structured bindings cannot be captured by a lambda before C++20, so the flag is copied
        // into an ordinary variable.
        const bool isMuted = muted;
        // Set before clicked is connected, so the starting value cannot trigger a save.
        toggle->setChecked((isMuted ? _service.muted() : _service.pinned()).value().contains(_id));
        row->setTrailing(toggle);
        // A click anywhere on the row is handed to the switch, so both ways end in the one handler
        // below.
        connect(row, &InfoRow::clicked, toggle, &ToggleSwitch::click);
        connect(toggle, &ToggleSwitch::clicked, this, [this, isMuted](bool on) {
            runDetached(isMuted ? _service.setMuted(_id, on) : _service.setPinned(_id, on),
                        QStringLiteral("conversation preference failed: "));
        });
        (isMuted ? _muted : _pinned) = toggle;
        common->add(row);
    }
    _column->add(common);

    if (group) {
        const bool owner = isOwner();
        if (owner) {
            auto *band = new InfoBand();
            auto *rename = new InfoRow(QStringLiteral("修改群名"));
            rename->setObjectName(QStringLiteral("info-rename"));
            rename->setValue(groupName());
            rename->setArrow(true);
            // this-> is needed because the local row of the same name hides the method.
            connect(rename, &InfoRow::clicked, this,
                    [this] { runDetached(this->rename(), QStringLiteral("rename failed: ")); });
            band->add(rename);
            _column->add(band);
        }
        auto *band = new InfoBand();
        auto *exit = new InfoRow(owner ? QStringLiteral("解散群聊") : QStringLiteral("退出群聊"));
        exit->setObjectName(owner ? QStringLiteral("info-dissolve") : QStringLiteral("info-leave"));
        exit->setCentred(theme::kError);
        // owner is captured as it was when the row was built, so the action always matches the
        // words on the row.
        connect(exit, &InfoRow::clicked, this, [this, owner] {
            runDetached(owner ? dissolve() : leave(), QStringLiteral("leave group failed: "));
        });
        band->add(exit);
        _column->add(band);
    }

    auto *clearBand = new InfoBand();
    auto *clear = new InfoRow(QStringLiteral("清空聊天记录"));
    clear->setObjectName(QStringLiteral("info-clear"));
    clear->setCentred(theme::kError);
    connect(clear, &InfoRow::clicked, this,
            [this] { runDetached(clearHistory(), QStringLiteral("clear history failed: ")); });
    clearBand->add(clear);
    _column->add(clearBand);
}

// Reads dto only while building. The click handlers keep no reference to it and ask the service
// again by id.
QWidget *ChatInfoPage::_groupBand(const ConversationDto &dto)
{
    auto *band = new InfoBand();
    auto *top = new QWidget();
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(16, 14, 16, 10);
    topLayout->setSpacing(10);

    auto *nameRow = new QHBoxLayout();
    auto *name = new ElidedLabel(groupName(), top);
    name->setObjectName(QStringLiteral("info-group-name"));
    theme::setRole(name, "title");
    auto *count = new QLabel(QStringLiteral("%1 人").arg(dto.members.size()), top);
    count->setObjectName(QStringLiteral("info-member-count"));
    theme::setRole(count, "secondary");
    nameRow->addWidget(name, 1);
    nameRow->addWidget(count);
    topLayout->addLayout(nameRow);

    if (!dto.announcement.isEmpty()) {
        auto *preview = new ClickLabel(top);
        preview->setObjectName(QStringLiteral("info-announcement-preview"));
        preview->setWordWrap(true);
        // A word too long for a line is cut, not allowed to widen the page.
        QSizePolicy policy = preview->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        preview->setSizePolicy(policy);
        preview->setCursor(Qt::PointingHandCursor);
        preview->setStyleSheet(
            QStringLiteral("background: #f5f5f5; border-radius: 6px; padding: 8px 10px;"));
        // At most three lines, the rest elided.
        const QStringList lines = dto.announcement.split(QLatin1Char('\n'));
        // Three lines at most, then 120 characters at most. Five lines of 10 characters give 32
        // with the two breaks, and the mark is added because lines were dropped. One line of 200
        // is cut to 120 plus the mark.
        QString shown = lines.mid(0, 3).join(QLatin1Char('\n'));
        if (lines.size() > 3 || shown.size() > 120)
            shown = shown.left(120) + QStringLiteral("…");
        preview->setText(shown);
        preview->setToolTip(dto.announcement);
        preview->onClick = [this] { _showAnnouncement(); };
        topLayout->addWidget(preview);
    }

    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    int index = 0;
    for (const MemberDto &m : dto.members) {
        if (index >= kShownMembers)
            break;
        // The running index gives the cell: member 7 has index 6 and sits in row 1, column 1.
        grid->addWidget(memberCell(m.displayName(), new MiniAvatar(m.displayName(), 40), top),
                        index / kMemberColumns, index % kMemberColumns);
        ++index;
    }
    auto *more = new ClickLabel(QStringLiteral("…"));
    more->setObjectName(QStringLiteral("info-view-members"));
    more->setFixedSize(40, 40);
    more->setAlignment(Qt::AlignCenter);
    more->setCursor(Qt::PointingHandCursor);
    more->setAccessibleName(QStringLiteral("查看全部"));
    more->setStyleSheet(QStringLiteral("border: 1px dashed #c8c8c8; border-radius: 6px;"));
    more->onClick = [this] { pushScreen(this, new GroupMembersPage(_service, _id)); };
    auto *moreCell = memberCell(QStringLiteral("查看全部"), more, top);
    // index is now the number of members shown, so the box takes the next free cell: with 3
    // members row 0, column 3; with 10 or more row 2, column 0.
    grid->addWidget(moreCell, index / kMemberColumns, index % kMemberColumns);
    // Equal stretch keeps five even columns, even if a small group leaves some of them empty.
    for (int c = 0; c < kMemberColumns; ++c)
        grid->setColumnStretch(c, 1);
    topLayout->addLayout(grid);
    band->add(top);

    auto *qr = new InfoRow(QStringLiteral("群二维码"));
    qr->setObjectName(QStringLiteral("info-group-qr"));
    qr->setArrow(true);
    connect(qr, &InfoRow::clicked, this, [this] {
        runDetached(showGroupInviteDialog(this, _service, _id),
                    QStringLiteral("group invite failed: "));
    });
    band->add(qr);

    auto *notice = new InfoRow(QStringLiteral("群公告"));
    notice->setObjectName(QStringLiteral("info-announcement"));
    notice->setSubtitle(dto.announcement);
    // Only a sign that the row can be edited; the click handler below decides for itself.
    if (isOwner()) {
        auto *edit = new QLabel(QStringLiteral("编辑"));
        edit->setObjectName(QStringLiteral("info-announcement-edit"));
        edit->setStyleSheet(QStringLiteral("color: %1;").arg(theme::kBrandGreen.name()));
        notice->setTrailing(edit);
    }
    // Ownership is asked again at the click, so a change since the page was built is respected.
    connect(notice, &InfoRow::clicked, this, [this] {
        if (isOwner())
            runDetached(editAnnouncement(), QStringLiteral("announcement failed: "));
        else
            _showAnnouncement();
    });
    band->add(notice);
    return band;
}

QWidget *ChatInfoPage::_peerBand(const MemberDto &peer)
{
    auto *band = new InfoBand();
    auto *row = new InfoRow(peer.displayName());
    row->setObjectName(QStringLiteral("info-open-profile"));
    row->setSubtitle(QStringLiteral("Wexa号 %1").arg(peer.wexaNo));
    row->setArrow(true);
    // The avatar goes in front of the texts.
    auto *layout = qobject_cast<QHBoxLayout *>(row->layout());
    // Relies on InfoRow having a QHBoxLayout; with another kind of layout the cast would give null
    // here.
    layout->insertWidget(0, new MiniAvatar(peer.displayName(), 52, row));
    layout->setSpacing(12);
    // Copied for the lambda, since peer belongs to details that live only as long as the rebuild.
    const QString userId = peer.userId;
    connect(row, &InfoRow::clicked, this,
            [this, userId] { pushScreen(this, new FriendProfilePage(_service, userId)); });
    band->add(row);
    return band;
}

void ChatInfoPage::_showAnnouncement()
{
    // Belongs to the window and deletes itself on closing, so nothing has to keep the pointer.
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("announcement-dialog"));
    dialog->setWindowTitle(QStringLiteral("群公告"));
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    auto *title = new QLabel(QStringLiteral("群公告"), dialog);
    theme::setRole(title, "dialogTitle");
    layout->addWidget(title);
    // The text is read once; a later change shows only when the dialog is opened again.
    const QString text = announcement();
    auto *body = new QLabel(text.isEmpty() ? QStringLiteral("暂无群公告") : text);
    body->setObjectName(QStringLiteral("announcement-text"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto *scroll = new QScrollArea(dialog);
    // The wrapped text takes the width of the scroll area, so a long announcement grows downwards
    // and scrolls beyond 320 pixels.
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    scroll->setMaximumHeight(320);
    layout->addWidget(scroll);
    auto *close = new QPushButton(QStringLiteral("关闭"), dialog);
    theme::setRole(close, "primary");
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once and blocks only the parent window, so no nested event loop runs here.
    dialog->open();
}

// Successes and failures alike stay up for the failure duration.
void ChatInfoPage::_toast(const QString &text)
{
    TransientMessage::post(this, text, TransientMessage::kFailureMs);
}

// Asks for a text and saves it if it differs. An empty text is allowed and clears the
// announcement, unlike the group name in rename.
QCoro::Task<void> ChatInfoPage::editAnnouncement()
{
    // Becomes null when the page is destroyed. After each co_await it has to be tested before any
    // member is touched.
    QPointer<ChatInfoPage> self(this);
    const QString current = announcement();
    PromptOptions options;
    options.confirmText = QStringLiteral("保存");
    options.initial = current;
    options.maxLines = 5;
    options.maxLength = 500;
    const auto text = co_await promptText(this, QStringLiteral("群公告"), QString(), options);
    if (!self || !text)
        co_return;
    const QString trimmed = text->trimmed();
    // Spaces around the text do not count as a change when the stored one has none, so such an
    // edit sends no request.
    if (trimmed == current)
        co_return;
    try {
        co_await _service.setGroupAnnouncement(_id, trimmed);
    } catch (const ApiException &e) {
        // The exception may arrive long after the call, so the page is tested here as well.
        if (self)
            _toast(apiErrorText(e));
        co_return;
    } catch (const std::exception &e) {
        if (self)
            _toast(QStringLiteral("保存失败：") + failureText(e));
        co_return;
    }
    if (!self)
        co_return;
    // Reads the details from the service again, so both the preview and the row below show what it
    // holds now.
    rebuild();
    _toast(trimmed.isEmpty() ? QStringLiteral("群公告已清空") : QStringLiteral("群公告已更新"));
}

QCoro::Task<void> ChatInfoPage::rename()
{
    QPointer<ChatInfoPage> self(this);
    // This is the name on display, which may be a fallback. Saving that fallback unchanged sends
    // nothing.
    const QString current = groupName();
    PromptOptions options;
    options.confirmText = QStringLiteral("保存");
    options.initial = current;
    options.maxLength = 30;
    const auto text = co_await promptText(this, QStringLiteral("修改群名"), QString(), options);
    if (!self || !text)
        co_return;
    const QString name = text->trimmed();
    // Tested after trimming, so a name made only of spaces is refused too.
    if (name.isEmpty()) {
        _toast(QStringLiteral("群名不能为空"));
        co_return;
    }
    if (name == current)
        co_return;
    try {
        co_await _service.renameGroup(_id, name);
    } catch (const ApiException &e) {
        if (self)
            _toast(apiErrorText(e));
        co_return;
    } catch (const std::exception &e) {
        if (self)
            _toast(QStringLiteral("修改失败：") + failureText(e));
        co_return;
    }
    if (!self)
        co_return;
    rebuild();
    _toast(QStringLiteral("群名已修改"));
}

// The page is left only after the service has succeeded; after a failure it stays open with a
// message, so the user can try again.
QCoro::Task<void> ChatInfoPage::leave()
{
    QPointer<ChatInfoPage> self(this);
    const bool yes =
        co_await confirmAction(this, QStringLiteral("退出群聊"),
                               QStringLiteral("退出后将不再接收该群消息，本机聊天记录会一并删除。"),
                               QStringLiteral("退出"), true);
    if (!self || !yes)
        co_return;
    try {
        co_await _service.leaveGroup(_id);
    } catch (const ApiException &e) {
        if (self)
            _toast(apiErrorText(e));
        co_return;
    } catch (const std::exception &e) {
        if (self)
            _toast(QStringLiteral("退出失败：") + failureText(e));
        co_return;
    }
    if (self)
        _backHome();
}

// Runs like leave, but with a warning that it concerns all members. Who may do this is not tested
// here: rebuild offers the row to the owner only.
QCoro::Task<void> ChatInfoPage::dissolve()
{
    QPointer<ChatInfoPage> self(this);
    const bool yes = co_await confirmAction(
        this, QStringLiteral("解散群聊"),
        QStringLiteral("解散后所有成员将被移出，聊天记录无法恢复。确定解散？"),
        QStringLiteral("解散"), true);
    if (!self || !yes)
        co_return;
    try {
        co_await _service.dissolveGroup(_id);
    } catch (const ApiException &e) {
        if (self)
            _toast(apiErrorText(e));
        co_return;
    } catch (const std::exception &e) {
        if (self)
            _toast(QStringLiteral("解散失败：") + failureText(e));
        co_return;
    }
    if (self)
        _backHome();
}

void ChatInfoPage::_backHome()
{
    // Kept in a local, because popping may take this page away and the loop must then not depend
    // on it. Without a navigator nothing happens.
    Navigator *navigator = Navigator::of(this);
    while (navigator && navigator->depth() > 0)
        navigator->pop();
}

// A failure is not caught here. It leaves through the task to whoever awaits it, and the success
// message is skipped.
QCoro::Task<void> ChatInfoPage::clearHistory()
{
    QPointer<ChatInfoPage> self(this);
    const bool yes = co_await confirmAction(
        this, QStringLiteral("清空聊天记录"),
        QStringLiteral("将删除本机保存的该会话消息，不影响对方。"), QStringLiteral("清空"), true);
    if (!self || !yes)
        co_return;
    co_await _service.clearHistory(_id);
    // No rebuild is needed, as nothing on this page is taken from the messages.
    if (self)
        showSuccess(this, QStringLiteral("聊天记录已清空"));
}

} // namespace wexa
