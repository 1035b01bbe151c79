/*
 * Formats timestamps, amounts of money and phone numbers for display, with no shared state.
 */
#include "display_text.h"

#include <QDateTime>

namespace wexa
{

QString dateText(qint64 ms)
{
    if (ms < 1)
        return {};
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString yuan(qint64 cents)
{
    // Integer arithmetic: no rounding surprises for large amounts.
    const qint64 magnitude = cents < 0 ? -cents : cents;
    // The sign is written separately because integer division would drop it for small amounts: -5
    // has magnitude 5, giving 0 and a padded "05", so "¥-0.05".
    return QStringLiteral("¥%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString maskPhone(const QString &text)
{
    if (text.size() != 11 || !text.startsWith(QLatin1Char('1')))
        return text;
    return text.left(3) + QStringLiteral("****") + text.right(4);
}

} // namespace wexa
