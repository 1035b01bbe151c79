/*
 * Declares the parcel service, whose public methods all take the acting user, since what may be
 * seen or changed depends on who owns the record.
 */
#pragma once

#include "http_types.h"
#include "json.h"
#include "server_context.h"

#include <string>

namespace wexa::server::biz
{

// The user's own list of parcels to follow, each with a hand-kept timeline.
class ExpressService
{
public:
    // Limit per owner, checked by add().
    static constexpr int maxRecords = 200;
    // Limit per record, checked by addEvent().
    static constexpr int maxEvents = 100;

    explicit ExpressService(ServerContext &ctx);

    Json list(const AuthUser &user);
    Json add(const AuthUser &user, const Json &body);
    void remove(const AuthUser &user, const std::string &id);
    Json events(const AuthUser &user, const std::string &id);
    void addEvent(const AuthUser &user, const std::string &id, const Json &body);
    void removeEvent(const AuthUser &user, const std::string &id, const std::string &eventId);

private:
    void requireOwn(const AuthUser &user, const std::string &id);
    // Held by reference, so the context must outlive the service.
    ServerContext &_ctx;
};

} // namespace wexa::server::biz
