#pragma once

#include "clock.h"
#include "config.h"
#include "database.h"

#include <string>

namespace wexa::server
{

// State shared by every service of one server process.
struct ServerContext {
    Config config;
    Database db;
    Clock clock;
    std::string tokenSecret;
    std::string mediaDir;
};

} // namespace wexa::server
