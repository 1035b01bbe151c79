/*
 * Turns JSON claims into a three-part signed token and checks such tokens again. Both directions
 * use the same cached header part, so a token passes only if its first part equals byte for byte
 * what sign writes. The checks in verify run from cheap to costly, and the payload is parsed only
 * after its signature has matched.
 */
#include "jwt.h"

#include "crypto.h"

namespace wexa::server::jwt
{

namespace
{
const std::string &headerPart()
{
    static const std::string part = crypto::base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
    return part;
}
} // namespace

std::string sign(const Json &claims, const std::string &secret)
{
    const std::string input = headerPart() + "." + crypto::base64UrlEncode(claims.dump());
    return input + "." + crypto::base64UrlEncode(crypto::hmacSha256(secret, input));
}

std::optional<Json> verify(const std::string &token, const std::string &secret, std::int64_t nowMs)
{
    if (token.size() > 4096)
        return std::nullopt;
    const auto first = token.find('.');
    // A missing first dot is carried on as npos: "a.b.c" gives 1 and 3, while "a.b" and "a.b.c.d"
    // are refused.
    const auto second = first == std::string::npos ? first : token.find('.', first + 1);
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos)
        return std::nullopt;
    // Only our own header is accepted, so "alg" cannot be swapped.
    if (token.compare(0, first, headerPart()) != 0)
        return std::nullopt;
    const auto mac = crypto::base64UrlDecode(std::string_view(token).substr(second + 1));
    if (!mac ||
        !crypto::equalConstantTime(*mac, crypto::hmacSha256(secret, token.substr(0, second))))
        return std::nullopt;
    const auto payload = crypto::base64UrlDecode(token.substr(first + 1, second - first - 1));
    if (!payload)
        return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which is_object() then refuses.
    Json claims = Json::parse(*payload, nullptr, false);
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer())
        return std::nullopt;
    if (claims["exp"].get<std::int64_t>() * 1000 <= nowMs)
        return std::nullopt;
    return claims;
}

} // namespace wexa::server::jwt
