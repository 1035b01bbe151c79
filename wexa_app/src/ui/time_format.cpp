/*
 * Formats epoch milliseconds as short local-time texts, choosing the form by calendar date, not by
 * hours elapsed.
 */
#include "time_format.h"

namespace wexa
{

QString _two(int n)
{
    // Width 2, base 10: 7 gives "07", while 123 stays "123".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString hhmm(qint64 ms)
{
    if (ms < 1)
        return {};
    const QTime time = QDateTime::fromMSecsSinceEpoch(ms).time();
    return _two(time.hour()) + QLatin1Char(':') + _two(time.minute());
}

QString convTime(std::optional<qint64> ms, const QDateTime &now)
{
    if (!ms || *ms <= 0)
        return {};
    const QDate date = QDateTime::fromMSecsSinceEpoch(*ms).date();
    // Both dates must be local before they are compared, since now may carry another time zone.
    const QDate today = now.toLocalTime().date();
    if (date == today)
        return hhmm(*ms);
    // The calendar day before, also on a day that is not 24 hours long.
    if (date == today.addDays(-1))
        return QStringLiteral("昨天");
    if (date.year() == today.year())
        return QStringLiteral("%1/%2").arg(date.month()).arg(date.day());
    return QStringLiteral("%1/%2/%3").arg(date.year()).arg(date.month()).arg(date.day());
}

} // namespace wexa
