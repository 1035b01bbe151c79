/*
 * Builds the Discover tab and keeps its tiles in step with the module switches on the server. The
 * constructor lays out both sections, draws them with everything on and starts the first load
 * without waiting for it. Loading replaces the switch table and redraws; opening a tile consults
 * that table, pushes the module's screen and loads again afterwards. The coroutines can outlive
 * the page, so they check a QPointer after waiting and before they touch members again.
 */
#include "discover_page.h"

#include "chat_service.h"
#include "discover_modules.h"
#include "module_grid.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
// Milliseconds the "switched off" message stays, and the widest the tile column may grow in
// pixels.
constexpr int kClosedMessageMs = 1000;
constexpr int kDiscoverColumnWidth = 560;

// The label has no parent here; the layout it is added to gives it one.
QLabel *sectionTitle(const QString &text)
{
    auto *label = new QLabel(text);
    theme::setRole(label, "secondary");
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    label->setContentsMargins(24, 12, 24, 2);
    return label;
}
} // namespace

// The scaffold and the status label start without parents and get them when they are placed in
// layouts below.
DiscoverPage::DiscoverPage(ChatService &chat, QWidget *parent)
    : QWidget(parent), _chat(chat), _scaffold(new BizScaffold(QStringLiteral("发现"))),
      _status(new QLabel())
{
    setObjectName(QStringLiteral("discover-page"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scaffold);

    auto *area = new QScrollArea();
    // Not a stop of its own: Tab goes through the tiles, which scroll into view.
    area->setFocusPolicy(Qt::NoFocus);
    area->setObjectName(QStringLiteral("discover-scroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget();
    // The column stops growing at its maximum width and the layout centres it in what is left: a
    // 900-pixel viewport leaves 170 pixels on each side of the 560.
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget();
    column->setMaximumWidth(kDiscoverColumnWidth);
    centre->addWidget(column);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 4, 0, 24);
    rows->setSpacing(0);

    // Runs only inside this constructor, so capturing by reference is fine. The click handler runs
    // later and therefore copies the tile pointer; with the page as context it is disconnected
    // when the page goes.
    auto addSection = [&](const QString &title, const QList<DiscoverModule> &modules) {
        rows->addWidget(sectionTitle(title));
        QList<ModuleTile *> tiles;
        for (const DiscoverModule &module : modules) {
            auto *tile = new ModuleTile(module, moduleHasScreen(module.key));
            connect(tile, &QAbstractButton::clicked, this, [this, tile] {
                runDetached(_open(tile), QStringLiteral("module open failed: "));
            });
            tiles.append(tile);
        }
        _tiles += tiles;
        auto *card = new SectionCard(new ModuleGrid(tiles));
        card->cardLayout()->setContentsMargins(6, 10, 6, 10);
        rows->addWidget(card);
    };
    addSection(QStringLiteral("官方"), officialModules());
    addSection(QStringLiteral("其他"), otherModules());

    _status->setObjectName(QStringLiteral("discover-status"));
    _status->setAlignment(Qt::AlignCenter);
    theme::setRole(_status, "secondary");
    _status->setContentsMargins(0, 16, 0, 0);
    rows->addWidget(_status);
    rows->addStretch(1);

    // The content gets its layout before this call, as QScrollArea requires; a layout added later
    // would leave the content invisible.
    area->setWidget(content);
    _scaffold->setBody(area);
    _scaffold->setRefreshAction([this] { return _load(); });
    if (auto *refresh = _scaffold->findChild<QToolButton *>(QStringLiteral("scaffold-refresh"))) {
        refresh->setToolTip(QStringLiteral("刷新模块开关"));
        refresh->setAccessibleName(QStringLiteral("刷新模块开关"));
    }
    // Draws the state before any answer: no switches known, so all tiles are on and the status
    // line says the switches are being synchronised.
    _redraw();
    runDetached(_load(), QStringLiteral("module switches failed: "));
}

bool DiscoverPage::_isEnabled(const QString &key) const
{
    return _switches.value(key, true);
}

QCoro::Task<void> DiscoverPage::_load()
{
    QPointer<DiscoverPage> self(this);
    try {
        const QList<ModuleInfo> modules = co_await _chat.biz().modules();
        if (!self)
            co_return;
        // Cleared only once the answer is here, so a failed request keeps the previous switches.
        // Clearing first also turns a module back on when the server no longer lists it.
        _switches.clear();
        for (const ModuleInfo &module : modules)
            _switches.insert(module.key, module.enabled);
    } catch (const std::exception &e) {
        qInfo() << "module switches failed:" << e.what();
        if (!self)
            co_return;
    }
    // Set after a failure too, otherwise the status line would go on saying that it is
    // synchronising.
    _loaded = true;
    _redraw();
}

// The switch is checked before the screen is made, so a switched-off module constructs nothing.
// The tile is read only before the first wait; the module is copied out of it.
QCoro::Task<void> DiscoverPage::_open(ModuleTile *tile)
{
    QPointer<DiscoverPage> self(this);
    const DiscoverModule module = tile->module();
    if (!_isEnabled(module.key)) {
        TransientMessage::post(
            this, QStringLiteral("「") + module.name + QStringLiteral("」已被管理员关闭"),
            kClosedMessageMs);
        co_return;
    }
    QWidget *screen = moduleScreen(module.key, _chat);
    if (!screen) {
        toast(this, QStringLiteral("「") + module.name + QStringLiteral("」即将开放"));
        co_return;
    }
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        // Nothing has taken the parentless screen at this point, so it has to be deleted here.
        delete screen;
        co_return;
    }
    co_await navigator->push(screen);
    // The switches may have changed while the module screen was open, and the page itself may be
    // gone.
    if (self)
        co_await _load();
}

void DiscoverPage::_redraw()
{
    for (ModuleTile *tile : std::as_const(_tiles))
        tile->setSwitchedOff(!_isEnabled(tile->module().key));
    _status->setText(_loaded ? QStringLiteral("模块由管理员统一开关")
                             : QStringLiteral("正在同步模块开关…"));
}

} // namespace wexa
