/*
 * Translates the numeric codes of the REST envelope into HTTP statuses with one switch, grouping
 * the codes that share a status. It keeps no state and accepts any integer.
 */
#include "errors.h"

namespace wexa::server
{

int httpStatusFor(int c)
{
    switch (c) {
    case code::ok:
        return 200;
    case code::badToken:
    case code::badRefresh:
    case code::badCredentials:
        return 401;
    case code::forbiddenAdmin:
    case code::notMember:
    case code::notAllowed:
    case code::blocked:
    case code::bizForbidden:
    case code::moduleClosed:
        return 403;
    case code::userNotFound:
    case code::messageNotFound:
    case code::requestNotFound:
    case code::conversationNotFound:
    case code::notFound:
    case code::phoneNotRegistered:
    case code::bizNotFound:
        return 404;
    case code::methodNotAllowed:
        return 405;
    case code::bizRepeated:
    case code::outOfStock:
        return 409;
    case code::tooLarge:
        return 413;
    case code::unsupportedMedia:
        return 415;
    case code::accountLocked:
    case code::codeTooSoon:
    case code::codeDailyLimit:
    case code::tooManyRequests:
        return 429;
    case code::smsUnavailable:
        return 503;
    case code::internal:
        return 500;
    // Codes without a case of their own, unknown ones included, count as a bad request: groupFull
    // (20010) and badInvite (20012) both give 400. A new code that needs another status must be
    // added above.
    default:
        return 400;
    }
}

} // namespace wexa::server
