#pragma once

#include <QColor>
#include <QIcon>

// Line icons of the contact, group and search screens, drawn at any scale.
namespace wexa::line_icons
{

QIcon addPerson(const QColor &color);
QIcon addGroup(const QColor &color);
QIcon search(const QColor &color);
QIcon qrCode(const QColor &color);
QIcon scan(const QColor &color);

} // namespace wexa::line_icons
