/*
 * Holds the configuration, database, clock, token secret and media directory that the services
 * reach by reference.
 */
#pragma once

#include "clock.h"
#include "config.h"
#include "database.h"

#include <memory>
#include <string>

namespace wexa::server
{

// State shared by every service of one server process.
struct ServerContext {
    ServerContext(Config config_, std::unique_ptr<Database> store_, Clock clock_,
                  std::string tokenSecret_, std::string mediaDir_)
        : config(std::move(config_)), store(std::move(store_)), db(*store), clock(clock_),
          tokenSecret(std::move(tokenSecret_)), mediaDir(std::move(mediaDir_))
    {
    }
    // A copy's db would still refer to the original's store.
    ServerContext(const ServerContext &) = delete;
    ServerContext &operator=(const ServerContext &) = delete;

    Config config;
    std::unique_ptr<Database> store;
    // Refers to the object store owns, so store must not be null and must stay declared above this
    // member, which is initialised from it.
    Database &db;
    Clock clock;
    std::string tokenSecret;
    std::string mediaDir;
};

} // namespace wexa::server
