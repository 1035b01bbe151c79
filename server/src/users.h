#pragma once

#include "database.h"
#include "json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace wexa::server
{

struct UserRow {
    std::string id;
    std::int64_t wexaNo = 0;
    std::string phone;
    std::string passwordHash;
    std::string role;
    int status = 0;
    std::string nickname;
    std::string avatarFileId;
    bool searchableByPhone = true;
    int failedLogins = 0;
    std::int64_t lockedUntil = 0;
    bool deleted = false;
    std::int64_t createdAt = 0;
};

std::optional<UserRow> userById(Database &db, const std::string &id);
std::optional<UserRow> userByWexaNo(Database &db, std::int64_t wexaNo);
std::optional<UserRow> userByPhone(Database &db, const std::string &phone);
// The Wexa number of the next account: after the highest ordinary number (numbers of the
// vanity catalogue do not count).
std::int64_t nextWexaNo(Database &db);
// A live (not deleted) user, or 10005.
UserRow requireUser(Database &db, const std::string &id);

// The "user" object of the REST interface. Other people see a masked phone number.
Json userJson(const UserRow &user, bool self);

} // namespace wexa::server
