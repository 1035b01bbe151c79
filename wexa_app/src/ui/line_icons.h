#pragma once

#include <QColor>
#include <QIcon>

#include <functional>

class QPainter;

// Line icons of the contact, group and search screens, drawn at any scale.
namespace wexa::line_icons
{

QIcon addPerson(const QColor &color);
QIcon addGroup(const QColor &color);
QIcon search(const QColor &color);
QIcon qrCode(const QColor &color);
QIcon scan(const QColor &color);

// An icon drawn by draw on a 24-unit grid with a 1.8-unit round pen in color (no brush).
QIcon custom(const QColor &color, std::function<void(QPainter &)> draw);

} // namespace wexa::line_icons
