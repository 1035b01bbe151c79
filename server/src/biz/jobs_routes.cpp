/*
 * Connects the job board endpoints to one shared JobsService. Handlers only unpack the request and
 * wrap the result; who may apply, close or decide is settled in the service. Approving and
 * rejecting are two paths that end in the same call.
 */
#include "jobs_service.h"
#include "module_routes.h"
#include "services.h"
#include "validate.h"

#include <memory>

namespace wexa::server::biz
{

void addJobsRoutes(Services &s)
{
    using A = Router::Access;
    auto jobs = std::make_shared<JobsService>(s.ctx);
    auto &r = s.router;
    r.add("GET", "/v1/biz/jobs", A::User, [jobs](const HttpRequest &req, const AuthUser &user) {
        // Only the exact value "true" narrows the list to the user's own positions; a missing
        // parameter or mine=1 gives the general list.
        const auto mine = req.query.find("mine");
        return ok(jobs->list(user, mine != req.query.end() && mine->second == "true"));
    });
    r.add("POST", "/v1/biz/jobs", A::User, [jobs](const HttpRequest &req, const AuthUser &user) {
        return ok(jobs->create(user, bodyObject(req)));
    });
    r.add(
        "GET", "/v1/biz/jobs/applications", A::User,
        [jobs](const HttpRequest &, const AuthUser &user) { return ok(jobs->applications(user)); });
    r.add("POST", "/v1/biz/jobs/:id/apply", A::User,
          [jobs](const HttpRequest &req, const AuthUser &user) {
              jobs->apply(user, req.params.at("id"), bodyObject(req));
              return ok();
          });
    r.add("POST", "/v1/biz/jobs/:id/close", A::User,
          [jobs](const HttpRequest &req, const AuthUser &user) {
              jobs->close(user, req.params.at("id"));
              return ok();
          });
    // A copy, not the binding: clang 14 cannot capture structured bindings.
    for (const auto &[word, approveBinding] :
         {std::pair{"approve", true}, std::pair{"reject", false}})
        r.add("POST", std::string("/v1/biz/jobs/applications/:id/") + word, A::User,
              [jobs, approve = approveBinding](const HttpRequest &req, const AuthUser &user) {
                  // The flag was fixed when the route was registered: true for the path ending in
                  // approve, false for reject. The id here is that of the application, not of the
                  // position.
                  jobs->decide(user, req.params.at("id"), approve);
                  return ok();
              });
}

} // namespace wexa::server::biz
