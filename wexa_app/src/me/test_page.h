#pragma once

#include "biz/biz_records.h"
#include "ui/biz_scaffold.h"

#include <QCoro/QCoroTask>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace wexa
{

class ChatService;

// "测试", the connection self-test: where the service is, its version and answer time, the
// channel's state (live), the signed-in account and the server's module switches. Refreshes
// on opening and from the app bar.
// Keys: "test-page", "test-server", "test-version", "test-latency", "test-ws", "test-progress",
// "test-wexa-no", "test-device", "test-role", "test-modules", "test-module-<key>".
class TestPage : public BizScaffold
{
    Q_OBJECT
public:
    TestPage(ChatService &chat, QWidget *parent = nullptr);

private:
    QCoro::Task<void> _refresh();
    void _showModules();

    ChatService &_chat;
    QList<ModuleInfo> _modules;
    QLabel *_version;
    QLabel *_latency;
    QLabel *_ws;
    QProgressBar *_progress;
    QVBoxLayout *_moduleRows;
};

} // namespace wexa
