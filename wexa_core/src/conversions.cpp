// Time and token conversions shared by the records and the chat service.
#include "rest_client.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace wexa
{

namespace
{

// Rounds toward negative infinity, where plain division rounds toward zero: -1500 / 1000 is -1
// with a remainder, the signs differ, and the result becomes -2.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// ISO-8601 date-time: a date, optionally "T" or " " and a time with optional fraction,
// optionally "Z" or a numeric offset. Without a zone the time is local.
std::optional<qint64> parseIsoMs(const QString &text)
{
    // Groups 1 to 3 hold the date, 4 to 6 the time, 7 the fraction and 8 the zone; the code below
    // depends on this numbering. Static, so the pattern is built once.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[Tt ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)?)"
        R"(\s*([Zz]|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    const QTime time(hour, minute, second);
    // The pattern checks only digit counts, so 2024-02-30 or 25:00 gets this far and is refused
    // here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Brings the fraction to exactly six digits, read as microseconds: ".5" becomes 500000,
    // ".1234567" is cut to 123456.
    QString fraction = m.captured(7).left(6);
    while (fraction.size() < 6)
        fraction.append(QLatin1Char('0'));
    const qint64 micros = fraction.toLongLong();

    const QString zone = m.captured(8);
    qint64 epochSeconds;
    if (zone.isEmpty()) {
        epochSeconds = QDateTime(date, time, Qt::LocalTime).toSecsSinceEpoch();
    } else {
        // Reads the clock as if it were UTC, then removes the offset: 10:00+08:00 gives 28800
        // seconds to subtract, hence 02:00 UTC. An offset without minutes counts them as 0.
        epochSeconds = QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
        if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
            const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
            QString digits = zone.mid(1);
            digits.remove(QLatin1Char(':'));
            const int offset = digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60;
            epochSeconds -= sign * offset;
        }
    }
    // Milliseconds first: microseconds of a six-digit year do not fit in 64 bits.
    return epochSeconds * 1000 + floorDiv(micros, 1000);
}

} // namespace

// A number is taken as milliseconds without scaling. Text made only of digits does not match the
// date pattern and gives nullopt.
std::optional<qint64> RestClient::msOf(const Json &value)
{
    if (value.is_number())
        return json::intOf(value);
    if (value.is_string())
        return parseIsoMs(json::toQString(value.get_ref<const std::string &>()));
    return std::nullopt;
}

std::optional<qint64> RestClient::msOf(const std::optional<Json> &value)
{
    if (!value)
        return std::nullopt;
    return msOf(*value);
}

// Returns the "exp" claim in milliseconds, or 0 when the token has no readable one.
qint64 RestClient::_jwtExpiresAtMs(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return 0;
    // JWT parts drop their base64 padding; this restores it, so 6 characters gain two "=".
    QByteArray payload = parts[1].toLatin1();
    while (payload.size() % 4 != 0)
        payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return 0;
    const auto claims = json::parse(*decoded);
    if (!claims || !claims->is_object())
        return 0;
    const auto exp = claims->find("exp");
    if (exp == claims->end() || !exp->is_number())
        return 0;
    // Far beyond any real time it saturates, so that callers can subtract the time of day.
    constexpr qint64 kLimitMs = std::numeric_limits<qint64>::max() / 4;
    // Scaling before truncating keeps the fraction: 1700000000.5 gives 1700000000500.
    if (exp->is_number_float()) {
        const double ms = std::trunc(exp->get<double>() * 1000.0);
        if (!std::isfinite(ms))
            return 0;
        return qint64(std::clamp(ms, -double(kLimitMs), double(kLimitMs)));
    }
    // The dereference holds because intOf has a value for every integer. Clamping in seconds comes
    // first, so the multiplication cannot overflow.
    const qint64 seconds = *json::intOf(*exp);
    return std::clamp(seconds, -kLimitMs / 1000, kLimitMs / 1000) * 1000;
}

} // namespace wexa
