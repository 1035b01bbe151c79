/*
 * Shows whether the service can be reached, along with the account in use and the server's module
 * switches. The constructor fills the account rows once from the session, subscribes the channel
 * row to state changes and registers _refresh() as the refresh action before running the first
 * refresh. _refresh() makes three calls in sequence and shows their results together, or puts the
 * error in the version and latency rows. _showModules() rebuilds the module list from _modules, so
 * assign that list first.
 */
#include "test_page.h"

#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
constexpr int kLabelWidth = 88;

// Reads a field without trusting the answer's shape: no object, no such key or a value that is not
// a string all give an empty string. {"version": 3} therefore ends up as "未知" in _refresh().
QString textAt(const Json &data, const char *key)
{
    if (!data.is_object())
        return {};
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// A card of rows, each a grey label 88 wide and a value.
struct InfoCard {
    // Plain pointers that the struct never deletes. The grid belongs to the card's layout, and the
    // card gets its parent when the page adds it to the column, so an InfoCard can be a local
    // variable.
    SectionCard *card;
    QGridLayout *grid;

    explicit InfoCard(const QString &title) : card(new SectionCard()), grid(new QGridLayout())
    {
        auto *heading = new QLabel(title);
        theme::setRole(heading, "title");
        card->cardLayout()->addWidget(heading);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        grid->setColumnMinimumWidth(0, kLabelWidth);
        grid->setColumnStretch(1, 1);
        card->cardLayout()->addLayout(grid);
    }

    // Returns the value label so that the page can keep those it updates later; fixed rows ignore
    // the result.
    QLabel *row(const QString &label, const char *key, const QString &value = {})
    {
        // A new QGridLayout already counts one row, so the first entry lands in row 1 and the next
        // in row 2. The empty row 0 takes no space.
        const int at = grid->rowCount();
        auto *name = new QLabel(label);
        theme::setRole(name, "secondary");
        name->setFixedWidth(kLabelWidth);
        auto *shown = new QLabel(value);
        shown->setObjectName(QString::fromLatin1(key));
        shown->setWordWrap(true);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(name, at, 0, Qt::AlignTop);
        grid->addWidget(shown, at, 1);
        return shown;
    }
};
} // namespace

TestPage::TestPage(ChatService &chat, QWidget *parent)
    : BizScaffold(QStringLiteral("测试"), parent), _chat(chat)
{
    setObjectName(QStringLiteral("test-page"));
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);

    const AuthSession &session = chat.session();
    InfoCard connection(QStringLiteral("连接自检"));
    connection.row(QStringLiteral("服务器"), "test-server", session.baseUrl);
    _version = connection.row(QStringLiteral("服务版本"), "test-version", QStringLiteral("—"));
    _latency = connection.row(QStringLiteral("HTTP 延迟"), "test-latency", QStringLiteral("—"));
    _ws = connection.row(QStringLiteral("实时连接"), "test-ws");
    _progress = new QProgressBar();
    _progress->setObjectName(QStringLiteral("test-progress"));
    // Equal limits make the bar a moving busy indicator, as the length of the check is unknown.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    _progress->setAccessibleName(QStringLiteral("正在检测"));
    _progress->hide();
    connection.card->cardLayout()->addWidget(_progress);
    column->addWidget(connection.card);

    InfoCard account(QStringLiteral("当前账号"));
    account.row(QStringLiteral("Wexa号"), "test-wexa-no", QString::number(session.wexaNo));
    account.row(QStringLiteral("设备"), "test-device",
                session.platform + QStringLiteral(" · ") + session.deviceId);
    account.row(QStringLiteral("角色"), "test-role",
                session.isAdmin() ? QStringLiteral("管理员") : QStringLiteral("普通用户"));
    column->addWidget(account.card);

    auto *modules = new SectionCard();
    auto *modulesHeading = new QLabel(QStringLiteral("模块开关（服务端）"));
    theme::setRole(modulesHeading, "title");
    modules->cardLayout()->addWidget(modulesHeading);
    auto *moduleBox = new QWidget();
    moduleBox->setObjectName(QStringLiteral("test-modules"));
    _moduleRows = new QVBoxLayout(moduleBox);
    _moduleRows->setContentsMargins(0, 0, 0, 0);
    _moduleRows->setSpacing(6);
    modules->cardLayout()->addWidget(moduleBox);
    column->addWidget(modules);
    column->addStretch(1);
    scroll->setWidget(content);
    setBody(scroll);

    chat.wsState().subscribe(this, [this](WsState state) { _ws->setText(toString(state)); });
    // Fills the row with the present state, so it does not depend on a change arriving first.
    _ws->setText(toString(chat.wsState().value()));
    // _modules is still empty here, so this puts up the placeholder until the first refresh
    // succeeds.
    _showModules();
    // The lambda is not a coroutine itself; it hands on the task of _refresh(), whose frame refers
    // to the page and not to the lambda's captures.
    setRefreshAction([this]() -> QCoro::Task<void> { return _refresh(); });
    runDetached(refresh(), QStringLiteral("self test failed: "));
}

void TestPage::_showModules()
{
    // takeAt() only detaches an entry. The widget and its layout item are separate objects, so
    // both are deleted; the labels inside a row go with the row.
    while (QLayoutItem *item = _moduleRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (_modules.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("暂无数据"));
        theme::setRole(none, "secondary");
        _moduleRows->addWidget(none);
        return;
    }
    for (const ModuleInfo &module : _modules) {
        auto *row = new QWidget();
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(module.name), 1);
        auto *state = new QLabel(module.enabled ? QStringLiteral("开启") : QStringLiteral("关闭"));
        state->setObjectName(QStringLiteral("test-module-") + module.key);
        state->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg((module.enabled ? theme::kBrandGreen : theme::kSecondaryText).name()));
        layout->addWidget(state);
        _moduleRows->addWidget(row);
    }
}

QCoro::Task<void> TestPage::_refresh()
{
    QPointer<TestPage> self(this);
    _progress->show();
    try {
        RestClient &rest = _chat.rest();
        QElapsedTimer timer;
        timer.start();
        const Json version = co_await rest.version();
        // Read before the next call, so the latency covers the version request alone. With 42
        // elapsed and a "pong" field of "ok" the row reads "42ms · ok".
        const qint64 elapsed = timer.elapsed();
        const Json ping = co_await rest.ping();
        QList<ModuleInfo> modules = co_await _chat.biz().modules();
        // Reached only when all three calls succeeded, so the rows never mix new results with old
        // ones.
        if (self) {
            const QString name = textAt(version, "version");
            _version->setText(name.isEmpty() ? QStringLiteral("未知") : name);
            _latency->setText(QStringLiteral("%1ms · %2").arg(elapsed).arg(textAt(ping, "pong")));
            _modules = std::move(modules);
            _showModules();
        }
    } catch (const std::exception &e) {
        // One failed call is enough to get here, even if the version had already arrived. _modules
        // is not touched, so the list from the last successful refresh stays visible.
        if (self) {
            _version->setText(QStringLiteral("连接失败"));
            _latency->setText(apiError(e));
        }
    }
    if (self)
        _progress->hide();
}

} // namespace wexa
