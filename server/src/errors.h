#pragma once

#include <stdexcept>
#include <string>

namespace wexa::server
{

// Numeric codes of the REST envelope and of channel "error" frames.
namespace code
{
inline constexpr int ok = 0;
inline constexpr int badToken = 10001;
inline constexpr int accountLocked = 10002;
inline constexpr int tooManyDevices = 10003;
inline constexpr int badCredentials = 10004;
inline constexpr int userNotFound = 10005;
inline constexpr int phoneRegistered = 10006;
inline constexpr int badFormat = 10007;
inline constexpr int badRefresh = 10008;
inline constexpr int forbiddenAdmin = 10009;
inline constexpr int phoneNotRegistered = 10010;
inline constexpr int codeTooSoon = 10011;
inline constexpr int badResetCode = 10012;
inline constexpr int smsUnavailable = 10013;
inline constexpr int phoneRegisteredSend = 10015;
inline constexpr int badRegisterCode = 10016;
inline constexpr int codeDailyLimit = 10017;
inline constexpr int tooManyRequests = 10018;
inline constexpr int notMember = 20001;
inline constexpr int peerOffline = 20002;
inline constexpr int recallTooLate = 20003;
inline constexpr int notAllowed = 20004;
inline constexpr int messageNotFound = 20005;
inline constexpr int self = 20006;
inline constexpr int alreadyFriends = 20007;
inline constexpr int requestNotFound = 20008;
inline constexpr int conversationNotFound = 20009;
inline constexpr int groupFull = 20010;
inline constexpr int notFriends = 20011;
inline constexpr int badInvite = 20012;
inline constexpr int blocked = 20017;
inline constexpr int badMessage = 20018;
// Business modules.
inline constexpr int bizNotFound = 30002;
inline constexpr int bizForbidden = 30003;
inline constexpr int bizRepeated = 30004;
inline constexpr int outOfStock = 30005;
inline constexpr int moduleClosed = 30006;
inline constexpr int badRequest = 40001;
inline constexpr int notFound = 40401;
inline constexpr int methodNotAllowed = 40501;
inline constexpr int tooLarge = 41301;
inline constexpr int unsupportedMedia = 41501;
inline constexpr int internal = 50000;
} // namespace code

// A refusal that reaches the client as {"code", "msg"} or as an "error" frame.
struct ApiError : std::runtime_error {
    ApiError(int c, const std::string &message) : std::runtime_error(message), code(c) {}
    int code;
};

// HTTP status that goes with a code; the client reads the code, proxies and logs the status.
int httpStatusFor(int code);

} // namespace wexa::server
