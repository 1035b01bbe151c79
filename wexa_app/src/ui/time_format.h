#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

// Time texts of the conversation list, the conversation screen, contacts and search.
namespace wexa
{

// n in decimal, left-padded with "0" to at least 2 digits.
QString _two(int n);

// "HH:mm" of the instant in local time; "" when ms is below 1.
QString hhmm(qint64 ms);

// The conversation list's time: "HH:mm" today, "昨天" for the calendar day before, "M/d" in
// this year, "yyyy/M/d" before; "" when ms is absent or not above 0. `now` is the local
// present, given by tests.
QString convTime(std::optional<qint64> ms, const QDateTime &now = QDateTime::currentDateTime());

} // namespace wexa
