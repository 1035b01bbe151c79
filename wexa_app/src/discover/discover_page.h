#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QWidget>

class QLabel;

namespace wexa
{

class BizScaffold;
class ChatService;
class ModuleTile;

// The "发现" tab: the business modules as two grids of tiles. Asks the server which modules
// the administrators switched off, greys those out and opens the screen of a module that is
// on; coming back from a module screen reloads the switches.
// Keys: "discover-page", "discover-status".
class DiscoverPage : public QWidget
{
    Q_OBJECT
public:
    explicit DiscoverPage(ChatService &chat, QWidget *parent = nullptr);

    // Module key → enabled, as last loaded; keys not listed count as on.
    const QHash<QString, bool> &switches() const { return _switches; }
    bool isLoaded() const { return _loaded; }
    bool _isEnabled(const QString &key) const;

    QCoro::Task<void> _load();
    QCoro::Task<void> _open(ModuleTile *tile);

private:
    void _redraw();

    ChatService &_chat;
    BizScaffold *_scaffold;
    QList<ModuleTile *> _tiles;
    QLabel *_status;
    QHash<QString, bool> _switches;
    bool _loaded = false;
};

} // namespace wexa
