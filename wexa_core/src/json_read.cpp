/*
 * Typed access to parsed JSON, shared by the record readers. The require and opt functions look a
 * key up through find, check its type and convert it, and they differ only in what a missing or
 * null key does: throw or return the fallback. Numbers go through intOf, which saturates instead
 * of overflowing.
 */
#include "json_read.h"

#include <QByteArray>

#include <cmath>
#include <limits>

namespace wexa::json
{

namespace
{

// Treats a null value like a missing key. The pointer refers into obj, so it is good only while
// obj lives unchanged.
const Json *find(const Json &obj, const char *key)
{
    if (!obj.is_object())
        throw FormatError("expected a JSON object");
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw FormatError(std::string("key \"") + key + "\" is not " + expected);
}

} // namespace

std::optional<qint64> intOf(const Json &value)
{
    if (value.is_number_integer()) {
        // Unsigned values are handled apart because they can exceed qint64: 18446744073709551615
        // becomes 9223372036854775807 instead of turning negative.
        if (value.is_number_unsigned()) {
            auto u = value.get<quint64>();
            if (u > quint64(std::numeric_limits<qint64>::max()))
                return std::numeric_limits<qint64>::max();
            return qint64(u);
        }
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        d = std::trunc(d);
        // Converting a double outside the range of qint64 is undefined, so the limits are tested
        // before the cast. The largest qint64 has no exact double, hence 2^63 itself saturates
        // too.
        if (d >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    return std::nullopt;
}

QString requireString(const Json &obj, const char *key)
{
    const Json *v = find(obj, key);
    if (!v)
        throw FormatError(std::string("missing key \"") + key + "\"");
    if (!v->is_string())
        wrongType(key, "a string");
    return toQString(v->get_ref<const std::string &>());
}

QString optString(const Json &obj, const char *key, const QString &fallback)
{
    const Json *v = find(obj, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        wrongType(key, "a string");
    return toQString(v->get_ref<const std::string &>());
}

qint64 requireInt(const Json &obj, const char *key)
{
    const Json *v = find(obj, key);
    if (!v)
        throw FormatError(std::string("missing key \"") + key + "\"");
    auto n = intOf(*v);
    if (!n)
        wrongType(key, "a number");
    return *n;
}

qint64 optInt(const Json &obj, const char *key, qint64 fallback)
{
    const Json *v = find(obj, key);
    if (!v)
        return fallback;
    // Numeric text such as "5" is not converted; it ends in the type error.
    auto n = intOf(*v);
    if (!n)
        wrongType(key, "a number");
    return *n;
}

bool optBool(const Json &obj, const char *key, bool fallback)
{
    const Json *v = find(obj, key);
    if (!v)
        return fallback;
    // 0 and 1 are not accepted as booleans.
    if (!v->is_boolean())
        wrongType(key, "a boolean");
    return v->get<bool>();
}

QString toQString(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string toStd(const QString &s)
{
    return s.toStdString();
}

std::optional<Json> parse(const QByteArray &bytes)
{
    try {
        return readBounded(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const JsonLimitError &) {
        // Joins "too deep or too many keys" with "not JSON"; a caller that must tell them apart
        // needs readBounded.
        return std::nullopt;
    }
}

} // namespace wexa::json
