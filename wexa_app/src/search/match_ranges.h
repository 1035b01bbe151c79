#pragma once

#include "ui/row_list.h"

#include <QList>
#include <QString>

namespace wexa
{

// Where a search text matches a shown text the way the store's LIKE search matched it: "%"
// stands for any run of characters, "_" for one character, ASCII letters ignore case, every
// other character (Chinese included) matches itself. Non-overlapping, left to right; ranges
// are in UTF-16 code units of text.
QList<TextRange> matchRanges(const QString &text, const QString &query);

} // namespace wexa
