/*
 * Turns the JSON objects of the business endpoints into plain value records. Each fromJson except
 * that of BizLockerDetail first refuses a non-object, then reads key by key through the json
 * helpers, which supply a default for a missing or null key and throw FormatError for a wrong
 * type. Timestamps take a separate path through RestClient::msOf, which answers "no time" instead
 * of throwing. The functions share no state, and a throw at any key means the caller gets no
 * record at all.
 */
#include "biz_records.h"

#include "rest_client.h"

#include <QDate>

namespace wexa
{

namespace
{

using json::optBool;
using json::optInt;
using json::optString;

// A timestamp: a number or an ISO 8601 text; anything else (or absent) is no time.
std::optional<qint64> optTime(const Json &obj, const char *key)
{
    const auto it = obj.find(key);
    if (it == obj.end())
        return std::nullopt;
    return RestClient::msOf(*it);
}

// Folds "no time" into 0, so a server value of 0 looks the same afterwards. Fields where the two
// must differ, such as read_at, call optTime directly.
qint64 time(const Json &obj, const char *key)
{
    return optTime(obj, key).value_or(0);
}

// Keys kept by the server's objects but not by the records: read for their type only.
void checkStrings(const Json &obj, std::initializer_list<const char *> keys)
{
    // The returned text is dropped; the call is there for the FormatError that optString throws
    // when a key holds, say, a number. Missing and null keys pass.
    for (const char *key : keys)
        optString(obj, key);
}

void checkInt(const Json &obj, const char *key)
{
    // A fraction passes, because optInt truncates it, while a string such as "3" throws.
    optInt(obj, key);
}

// find() on an array or a string returns end() instead of failing, so optTime and textList would
// take such a value for an object without the key. The records that use them therefore run this
// check first.
void requireObjectValue(const Json &json)
{
    if (!json.is_object())
        throw FormatError("expected a JSON object");
}

// Each element in its text form: a string as it is, anything else as compact JSON.
QStringList textList(const Json &obj, const char *key)
{
    QStringList out;
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return out;
    if (!it->is_array())
        throw FormatError(std::string("key \"") + key + "\" is not a list");
    // ["a", 7, null] becomes "a", "7", "null": an element of another type is kept as text, so the
    // list keeps its length and order.
    for (const Json &element : *it)
        out.append(element.is_string() ? json::toQString(element.get_ref<const std::string &>())
                                       : json::toQString(element.dump()));
    return out;
}

} // namespace

// A module without an "enabled" key counts as switched on, unlike the other flags read here, which
// default to false.
ModuleInfo ModuleInfo::fromJson(const Json &json)
{
    requireObjectValue(json);
    return {optString(json, "key"), optString(json, "name"), optBool(json, "enabled", true)};
}

BizComment BizComment::fromJson(const Json &json)
{
    requireObjectValue(json);
    // The braces fill the fields by position, so their order must follow the declaration in the
    // header.
    BizComment c{optInt(json, "author_wexa_no"), optString(json, "text")};
    optTime(json, "created_at");
    return c;
}

BizMoment BizMoment::fromJson(const Json &json)
{
    requireObjectValue(json);
    BizMoment m;
    m.id = optString(json, "id");
    m.authorId = optString(json, "author_id");
    m.authorWexaNo = optInt(json, "author_wexa_no");
    m.text = optString(json, "text");
    m.likes = optInt(json, "likes");
    m.liked = optBool(json, "liked");
    m.comments = json::optList<BizComment>(json, "comments");
    m.createdAt = time(json, "created_at");
    // Ids sent as numbers are accepted too, because textList converts them to text; optString
    // would throw on them.
    m.imageFileIds = textList(json, "image_file_ids");
    return m;
}

BizProduct BizProduct::fromJson(const Json &json)
{
    requireObjectValue(json);
    BizProduct p;
    p.id = optString(json, "id");
    p.sellerId = optString(json, "seller_id");
    p.sellerWexaNo = optInt(json, "seller_wexa_no");
    p.shopName = optString(json, "shop_name");
    p.title = optString(json, "title");
    p.description = optString(json, "description");
    p.priceCents = optInt(json, "price_cents");
    p.stock = optInt(json, "stock");
    // A missing status reads as 0, which for a product means listed.
    p.status = int(optInt(json, "status"));
    checkStrings(json, {"image_url"});
    return p;
}

BizOrder BizOrder::fromJson(const Json &json)
{
    requireObjectValue(json);
    BizOrder o;
    o.id = optString(json, "id");
    o.productTitle = optString(json, "product_title");
    o.buyerWexaNo = optInt(json, "buyer_wexa_no");
    o.sellerWexaNo = optInt(json, "seller_wexa_no");
    o.quantity = optInt(json, "quantity");
    o.amountCents = optInt(json, "amount_cents");
    // Here a missing status reads as 0 as well, which for an order means awaiting shipment.
    o.status = int(optInt(json, "status"));
    o.address = optString(json, "address");
    o.createdAt = time(json, "created_at");
    checkStrings(json, {"product_id", "buyer_id", "seller_id"});
    return o;
}

BizMerchant BizMerchant::fromJson(const Json &json)
{
    requireObjectValue(json);
    BizMerchant m{optInt(json, "wexa_no"), optString(json, "shop_name")};
    // The record is already built, but a wrong type still throws before the return, so the caller
    // never sees it.
    checkInt(json, "status");
    return m;
}

BizJob BizJob::fromJson(const Json &json)
{
    requireObjectValue(json);
    BizJob j;
    j.id = optString(json, "id");
    j.publisherId = optString(json, "publisher_id");
    j.publisherWexaNo = optInt(json, "publisher_wexa_no");
    j.title = optString(json, "title");
    j.company = optString(json, "company");
    j.city = optString(json, "city");
    j.salary = optString(json, "salary");
    j.description = optString(json, "description");
    j.status = int(optInt(json, "status"));
    j.applied = optBool(json, "applied");
    j.createdAt = time(json, "created_at");
    return j;
}

BizJobApplication BizJobApplication::fromJson(const Json &json)
{
    requireObjectValue(json);
    BizJobApplication a;
    a.id = optString(json, "id");
    a.jobId = optString(json, "job_id");
    a.jobTitle = optString(json, "job_title");
    a.applicantWexaNo = optInt(json, "applicant_wexa_no");
    a.message = optString(json, "message");
    a.status = int(optInt(json, "status"));
    a.createdAt = time(json, "created_at");
    checkStrings(json, {"applicant_id"});
    return a;
}

BizMail BizMail::fromJson(const Json &json)
{
    requireObjectValue(json);
    BizMail m;
    m.id = optString(json, "id");
    m.fromWexaNo = optInt(json, "from_wexa_no");
    m.toWexaNo = optInt(json, "to_wexa_no");
    m.subject = optString(json, "subject");
    m.body = optString(json, "body");
    // Stays optional because absence carries the meaning "unread". A null or unreadable read_at
    // therefore leaves the mail unread, while a number, even 0, marks it read.
    m.readAt = optTime(json, "read_at");
    m.createdAt = time(json, "created_at");
    return m;
}

BizExpress BizExpress::fromJson(const Json &json)
{
    requireObjectValue(json);
    // Four strings in a row: swapping two of them here or in the struct still compiles and puts
    // the values in the wrong fields.
    return {optString(json, "id"), optString(json, "tracking_no"), optString(json, "carrier"),
            optString(json, "note"), time(json, "created_at")};
}

BizExpressEvent BizExpressEvent::fromJson(const Json &json)
{
    requireObjectValue(json);
    return {optString(json, "id"), optString(json, "description"), time(json, "occurred_at")};
}

BizLocker BizLocker::fromJson(const Json &json)
{
    requireObjectValue(json);
    // Both counts are taken as sent; stored is not compared with slots.
    BizLocker l{optString(json, "id"), optString(json, "name"), optString(json, "address"),
                optInt(json, "slots"), optInt(json, "stored")};
    checkInt(json, "status");
    optTime(json, "created_at");
    return l;
}

BizLockerParcel BizLockerParcel::fromJson(const Json &json)
{
    requireObjectValue(json);
    BizLockerParcel p;
    p.slotNo = optInt(json, "slot_no");
    p.trackingNo = optString(json, "tracking_no");
    p.carrier = optString(json, "carrier");
    p.phone = optString(json, "phone");
    p.pickupCode = optString(json, "pickup_code");
    p.status = int(optInt(json, "status"));
    p.storedAt = time(json, "stored_at");
    // Optional like read_at, so a parcel without a pickup time can be told from one picked up at
    // time 0.
    p.pickedAt = optTime(json, "picked_at");
    checkStrings(json, {"id", "locker_id"});
    return p;
}

BizLockerDetail BizLockerDetail::fromJson(const Json &data)
{
    // Braced values are evaluated left to right, so the locker is read first and an exception
    // there ends the call before the parcels are read.
    return {json::requireObject<BizLocker>(data, "locker"),
            json::optList<BizLockerParcel>(data, "parcels")};
}

BizMedia BizMedia::fromJson(const Json &json)
{
    requireObjectValue(json);
    BizMedia m{optString(json, "title"), optString(json, "artist"), optString(json, "url"),
               optInt(json, "sharer_wexa_no")};
    checkStrings(json, {"id", "kind"});
    optTime(json, "created_at");
    return m;
}

BizOpenApp BizOpenApp::fromJson(const Json &json)
{
    requireObjectValue(json);
    // Filled by position: app_secret has to stay second, or the secret would land in a field meant
    // for something else.
    return {optString(json, "app_id"), optString(json, "app_secret"), optString(json, "name"),
            time(json, "created_at")};
}

BizVanity BizVanity::fromJson(const Json &json)
{
    requireObjectValue(json);
    return {optInt(json, "wexa_no"), optInt(json, "price_cents")};
}

BizMembership BizMembership::fromJson(const Json &json)
{
    requireObjectValue(json);
    // The active flag comes from the server and is not derived from expires_at, so the two can
    // disagree, for example when expires_at is missing and reads as 0.
    BizMembership m{time(json, "expires_at"), optBool(json, "active")};
    checkStrings(json, {"plan"});
    return m;
}

BizGameScore BizGameScore::fromJson(const Json &json)
{
    requireObjectValue(json);
    // Both fields have the same type, so the compiler would not notice a swap.
    return {optInt(json, "wexa_no"), optInt(json, "score")};
}

BizDatingProfile BizDatingProfile::fromJson(const Json &json)
{
    requireObjectValue(json);
    BizDatingProfile p;
    p.userId = optString(json, "user_id");
    p.wexaNo = optInt(json, "wexa_no");
    p.gender = optString(json, "gender");
    p.birthYear = optInt(json, "birth_year");
    p.city = optString(json, "city");
    p.bio = optString(json, "bio");
    p.lookingFor = optString(json, "looking_for");
    p.liked = optBool(json, "liked");
    p.likesMe = optBool(json, "likes_me");
    return p;
}

// Works from years alone, so the result steps up on 1 January: birth year 1990 gives 34 throughout
// 2024.
int BizDatingProfile::age() const
{
    return int(QDate::currentDate().year() - birthYear);
}

} // namespace wexa
