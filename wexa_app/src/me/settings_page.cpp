/*
 * Builds the settings screen and keeps its phone-search switch in step with the value held by the
 * server. The constructor lays out the cards, renders once with what is known, then starts two
 * independent loads, one for the flag and one for the operator's data. _render() derives the
 * switch from _phoneSearchable and _saving, so each change to these ends in a call to it. The rows
 * that lead to other screens go through _push(). Coroutines that touch the page after waiting hold
 * a QPointer to it, because it may be closed in the meantime.
 */
#include "settings_page.h"

#include "app_version.h"
#include "entry_row.h"
#include "help_page.h"
#include "profile_edit_page.h"
#include "update_entry.h"

#include "chat_service.h"
#include "profile/blocklist_page.h"
#include "site_info.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/info_band.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
QLabel *sectionLabel(const QString &text)
{
    auto *label = new QLabel(text);
    theme::setRole(label, "secondary");
    label->setContentsMargins(28, 14, 16, 2);
    return label;
}

// The card has no side margins of its own: the rows and dividers bring their own inset of 16, so a
// row can fill the card's full width.
SectionCard *rowCard()
{
    auto *card = new SectionCard();
    card->cardLayout()->setContentsMargins(0, 2, 0, 2);
    card->cardLayout()->setSpacing(0);
    return card;
}

// The key becomes the object name by which the row can be looked up. It is read as Latin-1, so
// keep it plain ASCII.
EntryRow *row(const char *key, const QString &label, const QString &subtitle, QWidget *parent)
{
    auto *entry = new EntryRow(label, subtitle, {}, parent);
    entry->setObjectName(QString::fromLatin1(key));
    return entry;
}

QString settingsSiteText(const SiteInfo &info)
{
    return info.companyName + QLatin1Char('\n') + info.registrationNo;
}
} // namespace

SettingsPage::SettingsPage(ChatService &chat, QWidget *parent)
    : BizScaffold(QStringLiteral("设置"), parent), _chat(chat)
{
    setObjectName(QStringLiteral("settings-page"));
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 16);
    column->setSpacing(0);

    column->addWidget(sectionLabel(QStringLiteral("账号")));
    auto *account = rowCard();
    _profile = row("settings-profile", QStringLiteral("编辑资料"), {}, account);
    account->cardLayout()->addWidget(_profile);
    column->addWidget(account);

    column->addWidget(sectionLabel(QStringLiteral("隐私")));
    auto *privacy = rowCard();
    auto *switchRow = new QWidget(privacy);
    auto *switchLayout = new QHBoxLayout(switchRow);
    switchLayout->setContentsMargins(16, 10, 16, 10);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto *switchLabel = new QLabel(QStringLiteral("允许通过手机号找到我"), switchRow);
    auto *explain = new QLabel(
        QStringLiteral("关闭后，他人无法用手机号搜索到你的账号，仍可通过 Wexa号添加"), switchRow);
    explain->setWordWrap(true);
    theme::setRole(explain, "secondary");
    texts->addWidget(switchLabel);
    texts->addWidget(explain);
    switchLayout->addLayout(texts, 1);
    _switch = new ToggleSwitch(switchRow);
    _switch->setObjectName(QStringLiteral("settings-phone-search"));
    _switch->setAccessibleName(switchLabel->text());
    switchLayout->addWidget(_switch, 0, Qt::AlignVCenter);
    privacy->cardLayout()->addWidget(switchRow);
    privacy->cardLayout()->addWidget(rowDivider(16, privacy));
    auto *blocklist = row("settings-blocklist", QStringLiteral("黑名单"),
                          QStringLiteral("被加入黑名单的人不能再给你发消息"), privacy);
    privacy->cardLayout()->addWidget(blocklist);
    column->addWidget(privacy);

    column->addWidget(sectionLabel(QStringLiteral("关于")));
    auto *about = rowCard();
    auto *help = row("settings-help", QStringLiteral("帮助与服务中心"),
                     QStringLiteral("常见问题与联系方式"), about);
    about->cardLayout()->addWidget(help);
    about->cardLayout()->addWidget(rowDivider(16, about));
    auto *update = row("settings-update", QStringLiteral("检查更新"),
                       QStringLiteral("当前版本 v") + appVersionText(), about);
    prepareUpdateButton(update);
    about->cardLayout()->addWidget(update);
    about->cardLayout()->addWidget(rowDivider(16, about));
    auto *info = new QWidget(about);
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(16, 12, 16, 12);
    infoLayout->setSpacing(3);
    infoLayout->addWidget(new QLabel(buildLabel(), info));
    // The built-in data fills the label at once; _loadSite() replaces it when the loaded data
    // arrives.
    _site = new QLabel(settingsSiteText(SiteInfo::fallback()), info);
    _site->setObjectName(QStringLiteral("settings-site"));
    theme::setRole(_site, "secondary");
    infoLayout->addWidget(_site);
    about->cardLayout()->addWidget(info);
    column->addWidget(about);
    column->addStretch(1);
    scroll->setWidget(content);
    setBody(scroll);

    connect(_profile, &EntryRow::clicked, this,
            [this] { runDetached(_openProfile(), QStringLiteral("open profile failed: ")); });
    connect(_switch, &ToggleSwitch::clicked, this, [this] {
        // The switch shows the server's value: the click only asks for the change.
        _render();
        // Asks for the opposite of the last known flag, not of what the widget shows: a stored
        // true requests false. While the flag is unknown or a save is running, the click has no
        // effect.
        if (_phoneSearchable && !_saving)
            runDetached(_setPhoneSearchable(!*_phoneSearchable),
                        QStringLiteral("phone search switch failed: "));
    });
    connect(blocklist, &EntryRow::clicked, this, [this] {
        runDetached(_push(new BlocklistPage(_chat)), QStringLiteral("open block list failed: "));
    });
    connect(help, &EntryRow::clicked, this, [this] {
        runDetached(_push(new HelpPage(_chat.session().baseUrl)),
                    QStringLiteral("open help failed: "));
    });
    connect(update, &EntryRow::clicked, this, [this] {
        runDetached(checkForUpdatesFrom(this), QStringLiteral("update check failed: "));
    });

    // Rendered before the loads start, so the switch begins disabled and cannot be used until
    // _load() has stored a flag.
    _render();
    runDetached(_load(), QStringLiteral("phone search load failed: "));
    runDetached(_loadSite(), QStringLiteral("site info failed: "));
}

// Three cases for the switch: flag unknown gives on and disabled, flag known gives its value and
// enabled, and a running save gives the old value and disabled.
void SettingsPage::_render()
{
    _profile->setSubtitle(_chat.session().displayName());
    // On while the flag is unknown, like the server's default.
    _switch->setChecked(_phoneSearchable.value_or(true));
    _switch->setEnabled(_phoneSearchable.has_value() && !_saving);
}

// Ends with a flag in either case: the server's answer, or true if the call failed. The failure is
// only logged, and the switch becomes usable afterwards.
QCoro::Task<void> SettingsPage::_load()
{
    QPointer<SettingsPage> self(this);
    bool on = true;
    try {
        on = co_await _chat.loadPhoneSearchable();
    } catch (const std::exception &e) {
        qInfo().noquote() << "phone search load failed: " + failureText(e);
    }
    // The page may have been closed during the call; its members must not be touched then.
    if (!self)
        co_return;
    _phoneSearchable = on;
    _render();
}

// Has no catch of its own: an exception leaves the coroutine before setText(), so the label keeps
// the built-in data.
QCoro::Task<void> SettingsPage::_loadSite()
{
    QPointer<SettingsPage> self(this);
    const SiteInfo info = co_await loadSiteInfo(_chat.session().baseUrl);
    if (self)
        _site->setText(settingsSiteText(info));
}

// Relies on the click handler for the check of _saving. A QCoro task runs at once up to its first
// suspension, so the flag is already set when the handler returns, and a second click finds it.
QCoro::Task<void> SettingsPage::_setPhoneSearchable(bool on)
{
    QPointer<SettingsPage> self(this);
    _saving = true;
    _render();
    try {
        co_await _chat.setPhoneSearchable(on);
        // Stored only after the server accepted. If a change from true to false fails, the flag is
        // still true and the last _render() shows that again.
        if (self)
            _phoneSearchable = on;
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
    if (self) {
        _saving = false;
        _render();
    }
}

QCoro::Task<void> SettingsPage::_openProfile()
{
    QPointer<SettingsPage> self(this);
    co_await _push(new ProfileEditPage(_chat));
    // The edit page may have changed the nickname, so the subtitle is read from the session again
    // once the push has finished.
    if (self)
        _render();
}

// Takes over the page, which the callers create without a parent. With no navigator around this
// widget nobody else would own it, so it is deleted here.
QCoro::Task<void> SettingsPage::_push(QWidget *page)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        co_return;
    }
    co_await navigator->push(page);
}

} // namespace wexa
