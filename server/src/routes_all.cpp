/*
 * Fills the router by handing one Services object to each area's registration function, core
 * tables first and business modules after; a new area is served once it is called here.
 */
#include "biz/biz_registry.h"
#include "biz/module_routes.h"
#include "services.h"

namespace wexa::server
{

void addAllRoutes(Services &s)
{
    addAccountRoutes(s);
    addChatRoutes(s);
    addSocialRoutes(s);
    addAdminRoutes(s);
    addUpdateRoutes(s);
    addBizRoutes(s);
    biz::addJobsRoutes(s);
    biz::addDatingRoutes(s);
    biz::addExpressRoutes(s);
    biz::addLockerRoutes(s);
    biz::addMailRoutes(s);
    biz::addMembershipRoutes(s);
    biz::addVanityRoutes(s);
    biz::addGamesRoutes(s);
    biz::addOpenAppRoutes(s);
    biz::addMediaLinkRoutes(s);
}

} // namespace wexa::server
