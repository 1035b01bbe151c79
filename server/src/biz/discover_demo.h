#pragma once

#include "users.h"

#include <vector>

namespace wexa::server
{

struct Services;

// Demo data of the jobs, dating, express, locker, mail, membership, games, open platform and
// shared media modules, seeded once with the demo's people (the demo account first).
void seedDiscoverDemo(Services &services, const std::vector<UserRow> &people);

} // namespace wexa::server
