#pragma once

#include "database.h"
#include "http_types.h"
#include "server_context.h"

#include <cstdint>
#include <optional>
#include <string>

namespace wexa::server
{

// The owner, anyone when it is somebody's avatar, and members of a conversation in which a
// message names it.
bool mediaVisibleTo(Database &db, const std::string &mediaId, const std::string &userId);

// Uploads (streamed to disk by the transport) and downloads of media files.
class MediaService
{
public:
    explicit MediaService(ServerContext &ctx) : _ctx(ctx) {}

    // Limit of the body of an upload request; none when the request is not an upload.
    std::optional<std::uint64_t> uploadLimit(const HttpRequest &request) const;
    static std::optional<std::uint64_t> limitOfKind(const std::string &kind);

    HttpResponse upload(const HttpRequest &request, const AuthUser &user);
    HttpResponse download(const HttpRequest &request, const AuthUser &user);
    // The kind and owner of a stored file.
    std::optional<std::pair<std::string, std::string>> kindAndOwner(const std::string &id);

private:
    ServerContext &_ctx;
};

} // namespace wexa::server
