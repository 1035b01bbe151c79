#include "me_page.h"

#include "about_dialog.h"
#include "change_password_dialog.h"
#include "entry_row.h"
#include "me_avatar.h"
#include "profile_edit_page.h"
#include "settings_page.h"
#include "ui/icon_loader.h"
#include "update_entry.h"

#include "admin/admin_page.h"
#include "biz/membership/membership_page.h"
#include "chat_service.h"
#include "contacts/scan_page.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
const QColor kEntryIconColor{0x4A, 0x4A, 0x4A};

EntryRow *entry(const char *key, const QString &label, Icon icon, QWidget *parent)
{
    auto *row = new EntryRow(label, {}, IconLoader::icon(icon, kEntryIconColor), parent);
    row->setObjectName(QString::fromLatin1(key));
    return row;
}
} // namespace

QString MePage::headerName(const QString &nickname, const QString &account, qint64 wexaNo)
{
    if (!nickname.isEmpty())
        return nickname;
    if (!account.isEmpty())
        return maskPhone(account);
    return QStringLiteral("Wexa号 %1").arg(wexaNo);
}

MePage::MePage(ChatService &chat, std::function<void()> onLogout, QWidget *parent)
    : BizScaffold(QStringLiteral("我"), parent), _chat(chat), _onLogout(std::move(onLogout))
{
    setObjectName(QStringLiteral("me-page"));
    auto *scroll = new QScrollArea();
    // Not a stop of its own: Tab goes through the entries, which scroll into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);

    // Header band.
    auto *header = new SectionCard();
    header->cardLayout()->setContentsMargins(18, 18, 18, 18);
    auto *band = new QHBoxLayout();
    band->setSpacing(16);
    _avatar = new MeAvatar(chat, 60);
    band->addWidget(_avatar, 0, Qt::AlignVCenter);
    auto *who = new QVBoxLayout();
    who->setSpacing(6);
    _name = new QLabel();
    _name->setObjectName(QStringLiteral("me-name"));
    theme::setRole(_name, "title");
    _name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _number = new QLabel();
    _number->setObjectName(QStringLiteral("me-wexa-no"));
    theme::setRole(_number, "secondary");
    _number->setTextInteractionFlags(Qt::TextSelectableByMouse);
    who->addStretch(1);
    who->addWidget(_name);
    who->addWidget(_number);
    who->addStretch(1);
    band->addLayout(who, 1);
    header->cardLayout()->addLayout(band);
    column->addWidget(header);

    // Entries, in their fixed order.
    auto *entries = new SectionCard();
    entries->cardLayout()->setContentsMargins(0, 4, 0, 4);
    entries->cardLayout()->setSpacing(0);
    auto add = [&](EntryRow *row) {
        if (entries->cardLayout()->count() > 0)
            entries->cardLayout()->addWidget(rowDivider(52));
        entries->cardLayout()->addWidget(row);
        return row;
    };
    if (chat.session().isAdmin()) {
        auto *admin = add(entry("me-admin", QStringLiteral("用户管理"), Icon::Admin, entries));
        connect(admin, &EntryRow::clicked, this, [this] {
            runDetached(_open(new AdminPage(_chat)), QStringLiteral("open admin failed: "));
        });
    }
    auto *profile = add(entry("me-profile", QStringLiteral("编辑资料"), Icon::Profile, entries));
    connect(profile, &EntryRow::clicked, this, [this] {
        runDetached(_open(new ProfileEditPage(_chat)), QStringLiteral("open profile failed: "));
    });
    auto *membership =
        add(entry("me-membership", QStringLiteral("我的会员"), Icon::Premium, entries));
    connect(membership, &EntryRow::clicked, this, [this] {
        runDetached(_open(new MembershipPage(_chat)), QStringLiteral("open membership failed: "));
    });
    auto *qr = add(entry("me-qr", QStringLiteral("我的二维码"), Icon::QrCode, entries));
    connect(qr, &EntryRow::clicked, this, [this] {
        auto *scan = new ScanPage(_chat);
        scan->tabs()->setCurrentIndex(0); // the user's own code first
        runDetached(_open(scan), QStringLiteral("open scan failed: "));
    });
    auto *password = add(entry("me-password", QStringLiteral("修改密码"), Icon::Password, entries));
    connect(password, &EntryRow::clicked, this,
            [this] { runDetached(_changePassword(), QStringLiteral("change password failed: ")); });
    auto *settings = add(entry("me-settings", QStringLiteral("设置"), Icon::Settings, entries));
    connect(settings, &EntryRow::clicked, this, [this] {
        runDetached(_open(new SettingsPage(_chat)), QStringLiteral("open settings failed: "));
    });
    auto *about = add(entry("me-about", QStringLiteral("关于 Wexa"), Icon::Info, entries));
    connect(about, &EntryRow::clicked, this,
            [this] { runDetached(_about(), QStringLiteral("about failed: ")); });
    column->addWidget(entries);

    auto *logoutCard = new SectionCard();
    logoutCard->cardLayout()->setContentsMargins(0, 0, 0, 0);
    auto *logout = new EntryRow(QStringLiteral("退出登录"), {},
                                IconLoader::icon(Icon::SignOut, theme::kError), logoutCard);
    logout->setObjectName(QStringLiteral("me-logout"));
    logout->setDanger(true);
    logout->setArrowVisible(false);
    logoutCard->cardLayout()->addWidget(logout);
    connect(logout, &EntryRow::clicked, this,
            [this] { runDetached(_confirmLogout(), QStringLiteral("logout failed: ")); });
    column->addWidget(logoutCard);
    column->addStretch(1);

    scroll->setWidget(content);
    setBody(scroll);

    _rebuildHeader();
    chat.profileRev().subscribe(this, [this](int) { _rebuildHeader(); });
}

void MePage::_rebuildHeader()
{
    const AuthSession &session = _chat.session();
    _name->setText(headerName(session.nickname, session.account, session.wexaNo));
    _number->setText(QStringLiteral("Wexa号：%1").arg(session.wexaNo));
    _avatar->reload();
}

QCoro::Task<void> MePage::_open(QWidget *page)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        co_return;
    }
    co_await navigator->push(page);
}

QCoro::Task<void> MePage::_changePassword()
{
    QPointer<MePage> self(this);
    const bool changed = co_await ChangePasswordDialog::ask(this, _chat);
    if (self && changed)
        showSuccess(this, QStringLiteral("密码已修改"));
}

QCoro::Task<void> MePage::_about()
{
    QPointer<MePage> self(this);
    const bool check = co_await showAboutDialog(this, _chat.session().baseUrl);
    if (self && check)
        co_await checkForUpdatesFrom(this);
}

QCoro::Task<void> MePage::_confirmLogout()
{
    QPointer<MePage> self(this);
    const bool confirmed = co_await confirmAction(this, QStringLiteral("退出登录"),
                                                  QStringLiteral("确定要退出当前账号吗？"),
                                                  QStringLiteral("退出"), true);
    if (confirmed && self && _onLogout)
        _onLogout();
}

} // namespace wexa
