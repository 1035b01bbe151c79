#pragma once

#include "ui/biz_scaffold.h"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;

namespace wexa
{

class ChatService;
class EntryRow;
class ToggleSwitch;

// "设置": the profile entry, the phone-search privacy switch (which moves only after the server
// agreed), the block list, help, the update check and the version with the operator's data.
// Keys: "settings-page", "settings-profile", "settings-phone-search", "settings-blocklist",
// "settings-help", "settings-update", "settings-site".
class SettingsPage : public BizScaffold
{
    Q_OBJECT
public:
    SettingsPage(ChatService &chat, QWidget *parent = nullptr);

    // The flag as shown; none until the first load ended.
    std::optional<bool> phoneSearchable() const { return _phoneSearchable; }
    bool isSaving() const { return _saving; }

private:
    void _render();
    QCoro::Task<void> _load();
    QCoro::Task<void> _loadSite();
    QCoro::Task<void> _setPhoneSearchable(bool on);
    QCoro::Task<void> _openProfile();
    QCoro::Task<void> _push(QWidget *page);

    ChatService &_chat;
    std::optional<bool> _phoneSearchable;
    bool _saving = false;
    EntryRow *_profile;
    ToggleSwitch *_switch;
    QLabel *_site;
};

} // namespace wexa
