#pragma once

#include "ui/icon_loader.h"

#include <QColor>
#include <QList>
#include <QString>

class QWidget;

namespace wexa
{

class ChatService;

// One tile of the Discover page: module key, the name under the tile, icon and tile colour.
struct DiscoverModule {
    QString key;
    QString name;
    Icon icon;
    QColor tile;
};

// The section "官方" and the section "其他", in their order.
const QList<DiscoverModule> &officialModules();
const QList<DiscoverModule> &otherModules();

// The screen of a module, opened with the chat service; nullptr for a module whose screen
// this build does not have yet.
bool moduleHasScreen(const QString &key);
QWidget *moduleScreen(const QString &key, ChatService &chat);

} // namespace wexa
