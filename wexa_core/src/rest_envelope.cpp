/*
 * Splits a server answer into its "data" object or an exception built from "code" and "msg".
 * errorCodeOf() extracts just the code, for bodies that are not normally envelopes.
 */
#include "rest_envelope.h"

#include "api_exception.h"

#include <climits>

namespace wexa
{

namespace
{

int clampedCode(qint64 code)
{
    // Clamps because a plain cast could wrap: 4294967296 would turn into 0 and pass for success,
    // but becomes 2147483647 here.
    return int(qBound<qint64>(qint64(INT_MIN), code, qint64(INT_MAX)));
}

} // namespace

QString httpText(int status)
{
    return QStringLiteral("HTTP ") + QString::number(status);
}

Json readEnvelope(int status, const QByteArray &body)
{
    // Beyond the bounds is a format error of this answer (JsonLimitError), not "unreadable".
    auto parsed = json::readBounded(std::string_view(body.constData(), std::size_t(body.size())));
    if (!parsed || !parsed->is_object())
        throw ApiException(ApiException::kUnreadable, httpText(status));
    Json &answer = *parsed;

    // Stays in place when "code" is missing or null.
    int code = ApiException::kUnreadable;
    if (auto it = answer.find("code"); it != answer.end() && !it->is_null()) {
        const auto n = json::intOf(*it);
        if (!n)
            throw FormatError("answer \"code\" is not a number");
        code = clampedCode(*n);
    }
    if (code != 0) {
        QString msg = QStringLiteral("error");
        // A "msg" that isn't a string is shown as its JSON text, so 5 becomes "5".
        if (auto it = answer.find("msg"); it != answer.end() && !it->is_null())
            msg = it->is_string() ? json::toQString(it->get_ref<const std::string &>())
                                  : json::toQString(it->dump());
        throw ApiException(code, msg);
    }
    auto data = answer.find("data");
    // Calls without a result may omit "data"; callers still get an object to search.
    if (data == answer.end() || data->is_null())
        return Json::object();
    if (!data->is_object())
        throw FormatError("answer \"data\" is not an object");
    return std::move(*data);
}

int errorCodeOf(const QByteArray &body)
{
    if (const auto parsed = json::parse(body); parsed && parsed->is_object()) {
        if (auto it = parsed->find("code"); it != parsed->end()) {
            // A code that isn't a number falls through to kUnreadable, where readEnvelope() throws
            // FormatError.
            if (const auto n = json::intOf(*it))
                return clampedCode(*n);
        }
    }
    return ApiException::kUnreadable;
}

} // namespace wexa
