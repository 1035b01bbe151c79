#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace wexa
{

// Wire and stored JSON: keeps key order and exact 64-bit integers.
using Json = nlohmann::ordered_json;

// A malformed answer or record: a required key missing, or a value of the wrong type.
class FormatError : public std::runtime_error
{
public:
    explicit FormatError(const std::string &what) : std::runtime_error(what) {}
};

namespace json
{

// Reading rules shared by every record: a required key must be present with its type;
// an optional key that is absent or null takes its default, any other type is a format error.
QString requireString(const Json &obj, const char *key);
QString optString(const Json &obj, const char *key, const QString &fallback = {});
qint64 requireInt(const Json &obj, const char *key);
qint64 optInt(const Json &obj, const char *key, qint64 fallback = 0);
bool optBool(const Json &obj, const char *key, bool fallback = false);

// A JSON number as an integer: integers exactly, floating point truncated toward zero.
std::optional<qint64> intOf(const Json &value);

QString toQString(const std::string &s);
std::string toStd(const QString &s);

// Parses bytes as strict UTF-8 JSON; nullopt when they are not valid JSON.
std::optional<Json> parse(const QByteArray &bytes);

} // namespace json
} // namespace wexa
