#pragma once

#include "app_config.h"
#include "chat_service.h"

#include <QString>

namespace wexa
{

// What the root hands to the screens that sign in: where the service is and how the chat
// service is made. The app uses the defaults; tests point them at their own server and store.
struct ShellConfig {
    QString baseUrl = wexa::baseUrl();
    // "wexa.sqlite" in the per-user application support directory when empty.
    QString databasePath;
    ChatService::Options chatOptions;
};

} // namespace wexa
