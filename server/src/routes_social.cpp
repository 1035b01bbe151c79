#include "services.h"

namespace wexa::server
{

void addSocialRoutes(Services &) {}

} // namespace wexa::server
