/*
 * Exposes internal mail over HTTP: listing a box, sending a mail and marking one read. The
 * handlers take apart the request and leave the mail rules to one MailService, built once here,
 * which also sets up its table.
 */
#include "errors.h"
#include "mail_service.h"
#include "module_routes.h"
#include "services.h"
#include "validate.h"

#include <memory>

namespace wexa::server::biz
{

void addMailRoutes(Services &s)
{
    using A = Router::Access;
    // Each lambda copies the pointer, so the service lives as long as a handler needs it.
    auto mail = std::make_shared<MailService>(s.ctx);
    auto &r = s.router;
    r.add("GET", "/v1/biz/mail", A::User, [mail](const HttpRequest &req, const AuthUser &user) {
        // A request without box lists the inbox.
        const auto box = req.query.count("box") ? req.query.at("box") : std::string("inbox");
        if (box != "inbox" && box != "sent")
            throw ApiError(code::badRequest, "box must be inbox or sent");
        return ok(mail->list(user, box == "sent"));
    });
    r.add("POST", "/v1/biz/mail", A::User, [mail](const HttpRequest &req, const AuthUser &user) {
        mail->send(user, bodyObject(req));
        return ok();
    });
    r.add("POST", "/v1/biz/mail/:id/read", A::User,
          [mail](const HttpRequest &req, const AuthUser &user) {
              mail->markRead(user, req.params.at("id"));
              return ok();
          });
}

} // namespace wexa::server::biz
