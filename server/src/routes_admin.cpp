#include "services.h"

namespace wexa::server
{

void addAdminRoutes(Services &) {}

} // namespace wexa::server
