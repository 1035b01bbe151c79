#pragma once

#include "http_types.h"
#include "json.h"
#include "server_context.h"

#include <string>

namespace wexa::server::biz
{

// Parcel lockers run by their owner: compartments, deposits that issue a pickup code, and
// hand-outs by that code. A compartment holds one waiting parcel; a code opens once.
class LockerService
{
public:
    static constexpr int maxSlots = 100;
    static constexpr int maxLockers = 50;

    explicit LockerService(ServerContext &ctx);

    Json list(const AuthUser &user);
    Json create(const AuthUser &user, const Json &body);
    void remove(const AuthUser &user, const std::string &lockerId);
    Json detail(const AuthUser &user, const std::string &lockerId);
    Json deposit(const AuthUser &user, const std::string &lockerId, const Json &body);
    Json pickup(const AuthUser &user, const std::string &lockerId, const Json &body);

private:
    // The locker's number of compartments; 30002 when missing, 30003 when not the user's.
    int requireOwn(const AuthUser &user, const std::string &lockerId);
    Json lockerJson(const std::string &lockerId);
    Json parcelJson(const std::string &parcelId);
    ServerContext &_ctx;
};

} // namespace wexa::server::biz
