/*
 * Small helpers for text fields, ids, tables and block checks; the text readers validate through
 * the shared field functions and then trim.
 */
#include "biz_common.h"

#include "crypto.h"
#include "errors.h"
#include "validate.h"

namespace wexa::server::biz
{

namespace
{
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    // Both positions are inclusive, hence the + 1: " ab " has first 1 and last 2, giving 2
    // characters.
    return text.substr(first, last - first + 1);
}
} // namespace

void ensureTables(Database &db, const char *sql)
{
    db.ensureTables(sql);
}

std::string requiredText(const Json &body, const char *key, std::size_t maxChars, bool multiline)
{
    // The limit applies before trimming, so outer spaces count towards maxChars.
    auto value = trimmed(textField(body, key, maxChars, multiline));
    if (value.empty())
        throw ApiError(code::badRequest, std::string(key) + " must not be empty");
    return value;
}

std::string optionalText(const Json &body, const char *key, std::size_t maxChars, bool multiline)
{
    return trimmed(optTextField(body, key, maxChars, multiline).value_or(""));
}

std::string newId(const char *prefix)
{
    return prefix + crypto::randomHex(12);
}

bool blockedEitherWay(Database &db, const std::string &a, const std::string &b)
{
    // Numbered parameters let two bound values serve both directions.
    auto q = db.prepare("SELECT 1 FROM blocks WHERE (user_id=?1 AND blocked_id=?2) OR "
                        "(user_id=?2 AND blocked_id=?1)");
    q.bind(1, a);
    q.bind(2, b);
    return q.executeStep();
}

} // namespace wexa::server::biz
