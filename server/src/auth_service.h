#pragma once

#include "http_types.h"
#include "json.h"
#include "server_context.h"
#include "users.h"

#include <functional>
#include <string>

namespace wexa::server
{

// Accounts, sign-in, tokens and SMS codes.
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

    explicit AuthService(ServerContext &ctx);

    // Checks a bearer access token against its signature, expiry, session and account; 10001.
    AuthUser authenticate(const std::string &bearer);

    Json sendCode(const Json &body, const std::string &purpose);
    Json registerUser(const Json &body);
    Json login(const Json &body);
    Json refresh(const Json &body);
    void logout(const Json &body);
    void resetPassword(const Json &body);
    void changePassword(const AuthUser &user, const Json &body);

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

    ServerContext &_ctx;
    std::string _dummyHash;
};

} // namespace wexa::server
