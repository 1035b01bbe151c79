#pragma once

namespace wexa::server
{

struct Services;

// The module switch list, its admin side and every business module's routes.
void addBizRoutes(Services &services);

// One registration function per module (biz/<module>_routes.cpp).
void addMomentsRoutes(Services &services);
void addMarketRoutes(Services &services);

} // namespace wexa::server
