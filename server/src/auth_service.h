#pragma once

#include "http_types.h"
#include "json.h"
#include "rate_limiter.h"
#include "server_context.h"
#include "users.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace wexa::server
{

class WorkerPool;

// Accounts, sign-in, tokens and SMS codes. Password hashing runs on the worker pool; the
// operations that hash answer through a Reply once it is done.
class AuthService
{
public:
    static constexpr int maxDevices = 10;
    static constexpr int maxFailedLogins = 5;
    static constexpr std::int64_t lockMs = 10 * 60 * 1000;
    static constexpr std::int64_t codeTtlMs = 5 * 60 * 1000;
    static constexpr std::int64_t codeResendMs = 60 * 1000;
    static constexpr int codesPerDay = 10;
    static constexpr int codeAttempts = 5;

    AuthService(ServerContext &ctx, WorkerPool &workers);

    // Checks a bearer access token against its signature, expiry, session and account; 10001.
    AuthUser authenticate(const std::string &bearer);

    // The answer does not tell whether the phone is registered: that shows only to whoever
    // holds the code (10006 on register, 10010 on reset).
    Json sendCode(const Json &body, const std::string &purpose, const std::string &address);
    void registerUser(const Json &body, const std::string &address, Reply reply);
    void login(const Json &body, const std::string &address, Reply reply);
    Json refresh(const Json &body);
    void logout(const Json &body);
    void resetPassword(const Json &body, const std::string &address, Reply reply);
    // A wrong old password counts towards the sign-in lockout.
    void changePassword(const AuthUser &user, const Json &body, Reply reply);

    // Ends sessions (all of a user's, or all but one) and tells the channel.
    void revokeUserSessions(const std::string &userId, const std::string &exceptSession = {});

    // Called after sessions end, so that their channels close.
    std::function<void(const std::string &userId)> onSessionsRevoked;

private:
    struct Device {
        std::string id, platform, name, appVersion;
    };
    Device readDevice(const Json &body);
    std::string checkPassword(const Json &body, const char *key);
    Json openSession(const UserRow &user, const Device &device);
    Json issueTokens(const UserRow &user, const std::string &sessionId,
                     const std::string &deviceId);
    void verifyCode(const std::string &phone, const std::string &purpose, const std::string &code,
                    int failure);
    std::string codeMac(const std::string &phone, const std::string &purpose,
                        const std::string &code) const;
    std::int64_t nextWexaNo();
    // Runs work on the pool and finish on the I/O thread; 10018 when the pool is saturated.
    template <typename T>
    void offload(std::function<T()> work, std::function<HttpResponse(T)> finish, Reply reply);
    void limitAddress(RateLimiter &limiter, const std::string &address);
    // Refuses a password check that could pass the lockout while others are in flight.
    void beginPasswordCheck(const UserRow &user);
    void endPasswordCheck(const std::string &userId);
    // Counts a wrong password; 10002 when it locks the account, else 10004.
    [[noreturn]] void failPassword(const std::string &userId);
    // Null when another request (maybe on another node) exchanged the token meanwhile.
    std::optional<Json> refreshOnce(const Json &body);
    std::optional<Json> graceAnswer(const std::string &token, std::int64_t rotatedAt,
                                    const std::string &successorHash, const std::string &sealed);

    ServerContext &_ctx;
    WorkerPool &_workers;
    std::string _dummyHash;
    RateLimiter _signInByAddress;
    RateLimiter _signInByAccount;
    RateLimiter _codesByAddress;
    std::unordered_map<std::string, int> _checking; // password checks in flight per user
};

} // namespace wexa::server
