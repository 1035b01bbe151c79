#include "errors.h"
#include "services.h"

namespace wexa::server
{

void addUpdateRoutes(Services &s)
{
    // The client sends platform, arch and current_version; there is one release line, so the
    // answer is always the current manifest and the client decides.
    s.router.add("GET", "/v1/updates/wexa/stable", Router::Access::Public,
                 [&s](const HttpRequest &, const AuthUser &) { return ok(s.updates.manifest()); });
    s.router.add("GET", "/v1/updates/files/:name", Router::Access::Public,
                 [&s](const HttpRequest &request, const AuthUser &) {
                     const auto path = s.updates.file(request.params.at("name"));
                     if (!path)
                         throw ApiError(code::notFound, "not found");
                     HttpResponse response;
                     response.contentType = "application/octet-stream";
                     response.filePath = path->string();
                     response.headers = {{"Content-Disposition", "attachment"}};
                     return response;
                 });
}

} // namespace wexa::server
