#pragma once

#include "users.h"

#include <vector>

namespace wexa::server
{

struct Services;

// The business part of the demo world, seeded once with the people of the demo (the demo
// account first, then its friends in order). One function per module.
void seedBizDemo(Services &services, const std::vector<UserRow> &people);

void seedMomentsDemo(Services &services, const std::vector<UserRow> &people);
void seedMarketDemo(Services &services, const std::vector<UserRow> &people);

} // namespace wexa::server
