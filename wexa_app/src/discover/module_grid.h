#pragma once

#include "discover_modules.h"

#include <QAbstractButton>
#include <QList>

namespace wexa
{

// One module tile: a 46-pixel square in the tile colour holding the icon, the name below it.
// A switched-off module is drawn at 38 % opacity with a lock badge and still reacts to a tap;
// a module without a screen yet says "即将开放" under its name.
// Key: "discover-tile-<module key>".
class ModuleTile : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ModuleTile(DiscoverModule module, bool available, QWidget *parent = nullptr);

    const DiscoverModule &module() const { return _module; }
    void setSwitchedOff(bool off);
    bool isSwitchedOff() const { return _off; }
    bool isAvailable() const { return _available; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _describe();

    DiscoverModule _module;
    bool _available;
    bool _off = false;
};

// Four tiles per row, each a little taller than wide (width : height = 0.82).
class ModuleGrid : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumns = 4;
    static constexpr double kAspect = 0.82;

    explicit ModuleGrid(QList<ModuleTile *> tiles, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<ModuleTile *> _tiles;
};

} // namespace wexa
