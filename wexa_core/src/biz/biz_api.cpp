// The business endpoints: each method builds a path and a body and reads the answer's records.
#include "biz_api.h"

#include "path_segment.h"
#include "rest_client.h"

#include <QUrl>

namespace wexa
{

namespace
{

// Gives UTF-8, so Chinese text and other non-Latin input goes into the JSON body unharmed.
std::string str(const QString &text)
{
    return text.toStdString();
}

// Spells the switch as a lower-case word for a query string; shared by products and jobs.
QString flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Shows the shape of the list methods: await the answer's data object, then read the records under
// one named key. The empty second argument stands where the other methods pass their token.
QCoro::Task<QList<ModuleInfo>> BizApi::modules()
{
    const Json data = co_await _rest._get(QStringLiteral("/v1/modules"), {});
    co_return json::optList<ModuleInfo>(data, "modules");
}

// ---- Moments ----

QCoro::Task<BizMomentPage> BizApi::moments(QString token, qint64 beforeMs)
{
    // Anything below 1 asks for the newest page. With 0 the target is "/v1/biz/moments?limit=20";
    // with 1700000000000 it is "/v1/biz/moments?before=1700000000000&limit=20". In the second form
    // the first arg fills %1 and the next fills %2, so their order matters.
    const QString target = beforeMs < 1
                               ? QStringLiteral("/v1/biz/moments?limit=%1").arg(kMomentsPageSize)
                               : QStringLiteral("/v1/biz/moments?before=%1&limit=%2")
                                     .arg(beforeMs)
                                     .arg(kMomentsPageSize);
    const Json data = co_await _rest._get(target, token);
    BizMomentPage page;
    // Whether more pages follow is taken from the server's flag and not worked out from the number
    // of items, so a short page does not by itself mean the end.
    page.hasMore = json::optBool(data, "has_more");
    page.items = json::optList<BizMoment>(data, "moments");
    co_return page;
}

// Parameters are taken by value here and throughout the class because a coroutine keeps them in
// its frame. A reference could dangle once the caller's temporary is gone while the request is
// still waiting. The BizApi object and its RestClient are not copied, so they must outlive the
// task.
QCoro::Task<void> BizApi::postMoment(QString token, QString text, QStringList imageFileIds)
{
    // Starting from an explicit array makes a post without pictures send [] and not null. The ids
    // keep the caller's order.
    Json ids = Json::array();
    for (const QString &id : imageFileIds)
        ids.push_back(str(id));
    Json body = Json::object();
    body["text"] = str(text);
    body["image_file_ids"] = std::move(ids);
    co_await _rest._post(QStringLiteral("/v1/biz/moments"), std::move(body), token);
}

// The id goes into the path and the body is an empty object. The answer is dropped, so success is
// simply the absence of an exception; the other methods returning Task<void> work the same way.
QCoro::Task<void> BizApi::likeMoment(QString token, QString momentId)
{
    co_await _rest._post(idPath("/v1/biz/moments/", momentId, "/like"), Json::object(), token);
}

// Only the id needs path escaping; the comment's text travels in the JSON body and can hold any
// characters.
QCoro::Task<void> BizApi::commentMoment(QString token, QString momentId, QString text)
{
    Json body = Json::object();
    body["text"] = str(text);
    co_await _rest._post(idPath("/v1/biz/moments/", momentId, "/comments"), std::move(body), token);
}

QCoro::Task<void> BizApi::deleteMoment(QString token, QString momentId)
{
    co_await _rest.deleteJson(idPath("/v1/biz/moments/", momentId), token);
}

// ---- Market, orders and merchants ----

QCoro::Task<QList<BizProduct>> BizApi::products(QString token, bool mine)
{
    // The parameter q is sent without a value. With mine false the target ends in
    // "?mine=false&q=".
    const Json data =
        co_await _rest._get(QStringLiteral("/v1/biz/products?mine=") + flag(mine) + "&q=", token);
    co_return json::optList<BizProduct>(data, "products");
}

// The price is a whole number of cents, so no rounding creeps in: 19.99 is passed as 1999. Neither
// price nor stock is range-checked here. The created product is read back from the answer, which
// must contain it.
QCoro::Task<BizProduct> BizApi::createProduct(QString token, QString title, QString description,
                                              qint64 priceCents, qint64 stock)
{
    Json body = Json::object();
    body["title"] = str(title);
    body["description"] = str(description);
    body["price_cents"] = priceCents;
    body["stock"] = stock;
    body["image_url"] = "";
    const Json data =
        co_await _rest._post(QStringLiteral("/v1/biz/products"), std::move(body), token);
    co_return json::requireObject<BizProduct>(data, "product");
}

// The status number is passed on unchecked, and the answer is not read, so a caller that shows the
// product must update or reload its own copy.
QCoro::Task<void> BizApi::setProductStatus(QString token, QString productId, int status)
{
    Json body = Json::object();
    body["status"] = status;
    co_await _rest._post(idPath("/v1/biz/products/", productId, "/status"), std::move(body), token);
}

// The product is named in the path, while quantity and address go in the body. Quantity is not
// checked against the stock or against zero before sending. The returned order comes from the
// answer's "order" object.
QCoro::Task<BizOrder> BizApi::buy(QString token, QString productId, qint64 quantity,
                                  QString address)
{
    Json body = Json::object();
    body["quantity"] = quantity;
    body["address"] = str(address);
    const Json data = co_await _rest._post(idPath("/v1/biz/products/", productId, "/buy"),
                                           std::move(body), token);
    co_return json::requireObject<BizOrder>(data, "order");
}

QCoro::Task<QList<BizOrder>> BizApi::orders(QString token, bool sell)
{
    // The inner parentheses are needed: + binds tighter than ?:, so without them the joined text
    // would become the condition.
    const Json data = co_await _rest._get(
        QStringLiteral("/v1/biz/orders?role=") + (sell ? "sell" : "buy"), token);
    co_return json::optList<BizOrder>(data, "orders");
}

// Both the id and the action word are escaped as single path segments, so "o1" with "ship" gives
// "/v1/biz/orders/o1/ship". The word itself is not compared with the known actions here.
QCoro::Task<void> BizApi::orderAction(QString token, QString orderId, QString action)
{
    const QString target =
        QStringLiteral("/v1/biz/orders/") + pathSegment(orderId) + "/" + pathSegment(action);
    co_await _rest._post(target, Json::object(), token);
}

// The optional result lets the caller tell an account without a merchant record from a failed
// request, which arrives as an exception.
QCoro::Task<std::optional<BizMerchant>> BizApi::merchant(QString token)
{
    const Json data = co_await _rest._get(QStringLiteral("/v1/biz/merchant"), token);
    co_return json::optObject<BizMerchant>(data, "merchant");
}

// Posts to the same path that merchant reads. Here the record is required, because an accepted
// application has to come back with its merchant.
QCoro::Task<BizMerchant> BizApi::applyMerchant(QString token, QString shopName)
{
    Json body = Json::object();
    body["shop_name"] = str(shopName);
    const Json data =
        co_await _rest._post(QStringLiteral("/v1/biz/merchant"), std::move(body), token);
    co_return json::requireObject<BizMerchant>(data, "merchant");
}

// ---- Jobs ----

QCoro::Task<QList<BizJob>> BizApi::jobs(QString token, bool mine)
{
    const Json data = co_await _rest._get(QStringLiteral("/v1/biz/jobs?mine=") + flag(mine), token);
    co_return json::optList<BizJob>(data, "jobs");
}

// Salary is free text, unlike a product's price in cents, so it can be shown but not reckoned
// with.
QCoro::Task<BizJob> BizApi::createJob(QString token, QString title, QString company, QString city,
                                      QString salary, QString description)
{
    Json body = Json::object();
    body["title"] = str(title);
    body["company"] = str(company);
    body["city"] = str(city);
    body["salary"] = str(salary);
    body["description"] = str(description);
    const Json data = co_await _rest._post(QStringLiteral("/v1/biz/jobs"), std::move(body), token);
    co_return json::requireObject<BizJob>(data, "job");
}

QCoro::Task<void> BizApi::applyJob(QString token, QString jobId, QString message)
{
    Json body = Json::object();
    body["message"] = str(message);
    co_await _rest._post(idPath("/v1/biz/jobs/", jobId, "/apply"), std::move(body), token);
}

// Closing is a POST to the job's own "/close" path and not a DELETE as for moments or lockers.
QCoro::Task<void> BizApi::closeJob(QString token, QString jobId)
{
    co_await _rest._post(idPath("/v1/biz/jobs/", jobId, "/close"), Json::object(), token);
}

QCoro::Task<QList<BizJobApplication>> BizApi::applications(QString token)
{
    const Json data = co_await _rest._get(QStringLiteral("/v1/biz/jobs/applications"), token);
    co_return json::optList<BizJobApplication>(data, "applications");
}

// The decision is made by the last part of the path, not by the body: "a7" with true posts to
// "/v1/biz/jobs/applications/a7/approve", with false to "/v1/biz/jobs/applications/a7/reject".
QCoro::Task<void> BizApi::decideApplication(QString token, QString applicationId, bool approve)
{
    co_await _rest._post(
        idPath("/v1/biz/jobs/applications/", applicationId, approve ? "/approve" : "/reject"),
        Json::object(), token);
}

// ---- Dating ----

QCoro::Task<std::optional<BizDatingProfile>> BizApi::datingProfile(QString token)
{
    // An empty optional means there is no profile to show, so callers must test the result before
    // using it.
    const Json data = co_await _rest._get(QStringLiteral("/v1/biz/dating/profile"), token);
    co_return json::optObject<BizDatingProfile>(data, "profile");
}

// Uses PUT on the path that datingProfile reads. All five fields are sent on every call, and an
// empty string is sent as such, so a form that edits one field must pass the others along with it.
QCoro::Task<BizDatingProfile> BizApi::saveDatingProfile(QString token, QString gender,
                                                        qint64 birthYear, QString city, QString bio,
                                                        QString lookingFor)
{
    Json body = Json::object();
    body["gender"] = str(gender);
    body["birth_year"] = birthYear;
    body["city"] = str(city);
    body["bio"] = str(bio);
    body["looking_for"] = str(lookingFor);
    const Json data =
        co_await _rest.putJson(QStringLiteral("/v1/biz/dating/profile"), std::move(body), token);
    co_return json::requireObject<BizDatingProfile>(data, "profile");
}

// Returns the same record type as datingMatches; only the path and the answer's key differ.
QCoro::Task<QList<BizDatingProfile>> BizApi::datingCandidates(QString token)
{
    const Json data = co_await _rest._get(QStringLiteral("/v1/biz/dating/candidates"), token);
    co_return json::optList<BizDatingProfile>(data, "candidates");
}

QCoro::Task<QList<BizDatingProfile>> BizApi::datingMatches(QString token)
{
    const Json data = co_await _rest._get(QStringLiteral("/v1/biz/dating/matches"), token);
    co_return json::optList<BizDatingProfile>(data, "matches");
}

// Here the liked user's id travels in the body, so unlike in likeMoment it needs no path escaping.
QCoro::Task<void> BizApi::likeDating(QString token, QString userId)
{
    Json body = Json::object();
    body["user_id"] = str(userId);
    co_await _rest._post(QStringLiteral("/v1/biz/dating/like"), std::move(body), token);
}

// ---- Express tracking ----

QCoro::Task<QList<BizExpress>> BizApi::expressRecords(QString token)
{
    const Json data = co_await _rest._get(QStringLiteral("/v1/biz/express"), token);
    co_return json::optList<BizExpress>(data, "records");
}

// The answer is not read, so the new record's id is not returned; a caller that needs it has to
// fetch expressRecords again.
QCoro::Task<void> BizApi::addExpress(QString token, QString trackingNo, QString carrier,
                                     QString note)
{
    Json body = Json::object();
    body["tracking_no"] = str(trackingNo);
    body["carrier"] = str(carrier);
    body["note"] = str(note);
    co_await _rest._post(QStringLiteral("/v1/biz/express"), std::move(body), token);
}

QCoro::Task<void> BizApi::deleteExpress(QString token, QString recordId)
{
    co_await _rest.deleteJson(idPath("/v1/biz/express/", recordId), token);
}

// Events hang under their record, and the methods that add and delete them build on this same
// path.
QCoro::Task<QList<BizExpressEvent>> BizApi::expressEvents(QString token, QString recordId)
{
    const Json data = co_await _rest._get(idPath("/v1/biz/express/", recordId, "/events"), token);
    co_return json::optList<BizExpressEvent>(data, "events");
}

QCoro::Task<void> BizApi::addExpressEvent(QString token, QString recordId, QString description)
{
    Json body = Json::object();
    body["description"] = str(description);
    co_await _rest._post(idPath("/v1/biz/express/", recordId, "/events"), std::move(body), token);
}

// Deleting one event needs both ids. The second is appended after idPath has done its work, so it
// must go through pathSegment itself: "r1" and "e2" give "/v1/biz/express/r1/events/e2". Without
// that call a slash in the event id would split the path.
QCoro::Task<void> BizApi::deleteExpressEvent(QString token, QString recordId, QString eventId)
{
    co_await _rest.deleteJson(
        idPath("/v1/biz/express/", recordId, "/events/") + pathSegment(eventId), token);
}

// ---- Parcel lockers ----

QCoro::Task<QList<BizLocker>> BizApi::lockers(QString token)
{
    const Json data = co_await _rest._get(QStringLiteral("/v1/biz/lockers"), token);
    co_return json::optList<BizLocker>(data, "lockers");
}

// The number of slots is sent as given, with no check for zero or negative values on this side.
QCoro::Task<BizLocker> BizApi::createLocker(QString token, QString name, QString address,
                                            qint64 slots)
{
    Json body = Json::object();
    body["name"] = str(name);
    body["address"] = str(address);
    body["slots"] = slots;
    const Json data =
        co_await _rest._post(QStringLiteral("/v1/biz/lockers"), std::move(body), token);
    co_return json::requireObject<BizLocker>(data, "locker");
}

QCoro::Task<void> BizApi::deleteLocker(QString token, QString lockerId)
{
    co_await _rest.deleteJson(idPath("/v1/biz/lockers/", lockerId), token);
}

// Unlike the other reads, this hands over the whole data object instead of one named key, so the
// detail type picks out its own parts.
QCoro::Task<BizLockerDetail> BizApi::lockerDetail(QString token, QString lockerId)
{
    const Json data = co_await _rest._get(idPath("/v1/biz/lockers/", lockerId), token);
    co_return BizLockerDetail::fromJson(data);
}

// The caller chooses the slot; nothing here checks that it is free or within the locker's size.
// The stored parcel is read back from the answer.
QCoro::Task<BizLockerParcel> BizApi::depositParcel(QString token, QString lockerId,
                                                   QString trackingNo, QString carrier,
                                                   QString phone, qint64 slotNo)
{
    Json body = Json::object();
    body["tracking_no"] = str(trackingNo);
    body["carrier"] = str(carrier);
    body["phone"] = str(phone);
    body["slot_no"] = slotNo;
    const Json data = co_await _rest._post(idPath("/v1/biz/lockers/", lockerId, "/deposit"),
                                           std::move(body), token);
    co_return json::requireObject<BizLockerParcel>(data, "parcel");
}

// The pickup code goes in the body, which keeps it out of the request's URL. Success returns the
// parcel that the code opened.
QCoro::Task<BizLockerParcel> BizApi::pickupParcel(QString token, QString lockerId,
                                                  QString pickupCode)
{
    Json body = Json::object();
    body["pickup_code"] = str(pickupCode);
    const Json data = co_await _rest._post(idPath("/v1/biz/lockers/", lockerId, "/pickup"),
                                           std::move(body), token);
    co_return json::requireObject<BizLockerParcel>(data, "parcel");
}

// ---- Mail ----

QCoro::Task<QList<BizMail>> BizApi::mails(QString token, bool sent)
{
    // The switch selects one of two mailboxes: "box=sent" or, by default, "box=inbox".
    const Json data =
        co_await _rest._get(QStringLiteral("/v1/biz/mail?box=") + (sent ? "sent" : "inbox"), token);
    co_return json::optList<BizMail>(data, "mails");
}

QCoro::Task<void> BizApi::sendMail(QString token, qint64 toWexaNo, QString subject, QString body)
{
    // Named request because the parameter body already holds the mail's text, which becomes just
    // one field of it.
    Json request = Json::object();
    request["to_wexa_no"] = toWexaNo;
    request["subject"] = str(subject);
    request["body"] = str(body);
    co_await _rest._post(QStringLiteral("/v1/biz/mail"), std::move(request), token);
}

QCoro::Task<void> BizApi::readMail(QString token, QString mailId)
{
    co_await _rest._post(idPath("/v1/biz/mail/", mailId, "/read"), Json::object(), token);
}

// ---- Membership and vanity numbers ----

QCoro::Task<std::optional<BizMembership>> BizApi::membership(QString token)
{
    // Read as an optional record, so a user without a membership is a normal result and not an
    // error.
    const Json data = co_await _rest._get(QStringLiteral("/v1/biz/membership"), token);
    co_return json::optObject<BizMembership>(data, "membership");
}

// Posts to the path that membership reads and returns the record from the answer, so no second
// request is needed to show the new state.
QCoro::Task<BizMembership> BizApi::buyMembership(QString token, QString plan)
{
    Json body = Json::object();
    body["plan"] = str(plan);
    const Json data =
        co_await _rest._post(QStringLiteral("/v1/biz/membership"), std::move(body), token);
    co_return json::requireObject<BizMembership>(data, "membership");
}

QCoro::Task<QList<BizVanity>> BizApi::vanityNumbers(QString token)
{
    const Json data = co_await _rest._get(QStringLiteral("/v1/biz/vanity"), token);
    co_return json::optList<BizVanity>(data, "numbers");
}

// Returns the number found in the answer, not the one asked for, so the caller saves what the
// server says is held.
QCoro::Task<qint64> BizApi::purchaseVanity(QString token, qint64 wexaNo)
{
    Json body = Json::object();
    body["wexa_no"] = wexaNo;
    const Json data =
        co_await _rest._post(QStringLiteral("/v1/biz/vanity/purchase"), std::move(body), token);
    // The new number is saved as the user's own: without one the answer is broken.
    const qint64 number = json::requireInt(data, "wexa_no");
    // Zero and negative numbers are refused. The POST has already been answered by then, so this
    // FormatError does not mean that the purchase was turned down.
    if (number <= 0)
        throw FormatError("answer \"wexa_no\" is not a Wexa number");
    co_return number;
}

// ---- Games ----

QCoro::Task<void> BizApi::submitScore(QString token, qint64 score)
{
    // The score is sent without a range check, and the answer is dropped; the standings have to be
    // fetched through leaderboard.
    Json body = Json::object();
    body["score"] = score;
    co_await _rest._post(QStringLiteral("/v1/biz/games/2048/scores"), std::move(body), token);
}

QCoro::Task<QList<BizGameScore>> BizApi::leaderboard(QString token)
{
    const Json data = co_await _rest._get(QStringLiteral("/v1/biz/games/2048/leaderboard"), token);
    co_return json::optList<BizGameScore>(data, "scores");
}

// ---- Open platform and shared media ----

QCoro::Task<QList<BizOpenApp>> BizApi::openApps(QString token)
{
    const Json data = co_await _rest._get(QStringLiteral("/v1/biz/apps"), token);
    co_return json::optList<BizOpenApp>(data, "apps");
}

QCoro::Task<BizOpenApp> BizApi::createOpenApp(QString token, QString name)
{
    Json body = Json::object();
    body["name"] = str(name);
    const Json data = co_await _rest._post(QStringLiteral("/v1/biz/apps"), std::move(body), token);
    co_return json::requireObject<BizOpenApp>(data, "app");
}

// Takes the id of an app from openApps or createOpenApp and sends it as part of the path.
QCoro::Task<void> BizApi::deleteOpenApp(QString token, QString appId)
{
    co_await _rest.deleteJson(idPath("/v1/biz/apps/", appId), token);
}

QCoro::Task<QList<BizMedia>> BizApi::mediaLinks(QString token, QString kind)
{
    // The kind is a query value, so it is percent-encoded: an & or = inside it cannot start
    // another parameter, and "music" stays as it is. The encoded bytes are plain ASCII, so reading
    // them as Latin-1 loses nothing.
    const QString target =
        QStringLiteral("/v1/biz/media?kind=") + QString::fromLatin1(QUrl::toPercentEncoding(kind));
    const Json data = co_await _rest._get(target, token);
    co_return json::optList<BizMedia>(data, "links");
}

// The link goes into the JSON body as plain text, so it must not be percent-encoded the way
// mediaLinks encodes its kind.
QCoro::Task<void> BizApi::shareMedia(QString token, QString kind, QString title, QString artist,
                                     QString url)
{
    Json body = Json::object();
    body["kind"] = str(kind);
    body["title"] = str(title);
    body["artist"] = str(artist);
    body["url"] = str(url);
    co_await _rest._post(QStringLiteral("/v1/biz/media"), std::move(body), token);
}

} // namespace wexa
