#pragma once

#include "json_bounded.h"

#include <QString>

#include <optional>
#include <string>

namespace wexa
{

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

// Parses bytes as strict UTF-8 JSON within the reader's bounds (readBounded); nullopt when
// they are not valid JSON or go beyond the bounds.
std::optional<Json> parse(const QByteArray &bytes);

} // namespace json
} // namespace wexa
