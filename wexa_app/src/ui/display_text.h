#pragma once

#include <QString>

namespace wexa
{

// "2025-03-07 09:05" in local time; "" when ms < 1.
QString dateText(qint64 ms);
// "¥19.99" for 1999 cents.
QString yuan(qint64 cents);
// "138****5678" for an 11-character text beginning with "1"; anything else unchanged.
QString maskPhone(const QString &text);

} // namespace wexa
