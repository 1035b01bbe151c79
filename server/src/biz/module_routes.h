#pragma once

namespace wexa::server
{
struct Services;
}

namespace wexa::server::biz
{

// Route tables of the business modules, one file per module.
void addJobsRoutes(Services &services);
void addDatingRoutes(Services &services);
void addExpressRoutes(Services &services);
void addLockerRoutes(Services &services);
void addMailRoutes(Services &services);
void addMembershipRoutes(Services &services);
void addVanityRoutes(Services &services);
void addGamesRoutes(Services &services);
void addOpenAppRoutes(Services &services);
void addMediaLinkRoutes(Services &services);

} // namespace wexa::server::biz
