#pragma once

#include "json_read.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace wexa
{

// Records of the business endpoints. Reading rules shared by all of them: a missing or null
// string is "", an integer 0 (fractions truncated), a boolean its stated default, a timestamp
// 0 (or absent where it is optional); a value of another JSON type is a FormatError, except
// that a timestamp of any other type counts as missing. Keys the screens do not use are
// still checked for their type and then dropped.

// One entry of the module switch list.
struct ModuleInfo {
    QString key;
    QString name;
    bool enabled = true;

    static ModuleInfo fromJson(const Json &json);
};

struct BizComment {
    qint64 authorWexaNo = 0;
    QString text;

    static BizComment fromJson(const Json &json);
};

// A post of the moments feed.
struct BizMoment {
    QString id;
    QString authorId;
    qint64 authorWexaNo = 0;
    QString text;
    qint64 likes = 0;
    bool liked = false;
    QList<BizComment> comments;
    qint64 createdAt = 0;
    QStringList imageFileIds;

    static BizMoment fromJson(const Json &json);
};

// One page of the feed.
struct BizMomentPage {
    bool hasMore = false;
    QList<BizMoment> items;
};

struct BizProduct {
    QString id;
    QString sellerId;
    qint64 sellerWexaNo = 0;
    QString shopName;
    QString title;
    QString description;
    qint64 priceCents = 0;
    qint64 stock = 0;
    int status = 0; // 0 listed, anything else off the shelf

    static BizProduct fromJson(const Json &json);
};

struct BizOrder {
    QString id;
    QString productTitle;
    qint64 buyerWexaNo = 0;
    qint64 sellerWexaNo = 0;
    qint64 quantity = 0;
    qint64 amountCents = 0;
    int status = 0; // 0 awaiting shipment, 1 shipped, 2 completed, 3 cancelled
    QString address;
    qint64 createdAt = 0;

    static BizOrder fromJson(const Json &json);
};

struct BizMerchant {
    qint64 wexaNo = 0;
    QString shopName;

    static BizMerchant fromJson(const Json &json);
};

struct BizJob {
    QString id;
    QString publisherId;
    qint64 publisherWexaNo = 0;
    QString title;
    QString company;
    QString city;
    QString salary;
    QString description;
    int status = 0;
    bool applied = false;
    qint64 createdAt = 0;

    static BizJob fromJson(const Json &json);
};

struct BizJobApplication {
    QString id;
    QString jobId;
    QString jobTitle;
    qint64 applicantWexaNo = 0;
    QString message;
    int status = 0;
    qint64 createdAt = 0;

    static BizJobApplication fromJson(const Json &json);
};

struct BizMail {
    QString id;
    qint64 fromWexaNo = 0;
    qint64 toWexaNo = 0;
    QString subject;
    QString body;
    std::optional<qint64> readAt; // absent while unread
    qint64 createdAt = 0;

    static BizMail fromJson(const Json &json);
};

struct BizExpress {
    QString id;
    QString trackingNo;
    QString carrier;
    QString note;
    qint64 createdAt = 0;

    static BizExpress fromJson(const Json &json);
};

struct BizExpressEvent {
    QString id;
    QString description;
    qint64 occurredAt = 0;

    static BizExpressEvent fromJson(const Json &json);
};

struct BizLocker {
    QString id;
    QString name;
    QString address;
    qint64 slots = 0;  // number of compartments
    qint64 stored = 0; // parcels in it

    static BizLocker fromJson(const Json &json);
};

struct BizLockerParcel {
    qint64 slotNo = 0;
    QString trackingNo;
    QString carrier;
    QString phone;
    QString pickupCode;
    int status = 0;
    qint64 storedAt = 0;
    std::optional<qint64> pickedAt;

    static BizLockerParcel fromJson(const Json &json);
};

// A locker with its parcels, from the keys "locker" (required) and "parcels".
struct BizLockerDetail {
    BizLocker locker;
    QList<BizLockerParcel> parcels;

    static BizLockerDetail fromJson(const Json &data);
};

struct BizMedia {
    QString title;
    QString artist;
    QString url;
    qint64 sharerWexaNo = 0;

    static BizMedia fromJson(const Json &json);
};

// An app of the open platform. The secret is the credential the server issued for the user's
// own app; the client only shows it.
struct BizOpenApp {
    QString appId;
    QString appSecret;
    QString name;
    qint64 createdAt = 0;

    static BizOpenApp fromJson(const Json &json);
};

struct BizVanity {
    qint64 wexaNo = 0;
    qint64 priceCents = 0;

    static BizVanity fromJson(const Json &json);
};

struct BizMembership {
    qint64 expiresAt = 0;
    bool active = false;

    static BizMembership fromJson(const Json &json);
};

struct BizGameScore {
    qint64 wexaNo = 0;
    qint64 score = 0;

    static BizGameScore fromJson(const Json &json);
};

struct BizDatingProfile {
    QString userId;
    qint64 wexaNo = 0;
    QString gender; // "male" or another value
    qint64 birthYear = 0;
    QString city;
    QString bio;
    QString lookingFor;
    bool liked = false;   // this user likes that profile
    bool likesMe = false; // that profile likes this user

    static BizDatingProfile fromJson(const Json &json);
    // The current local year minus the birth year.
    int age() const;
    bool male() const { return gender == QLatin1String("male"); }
};

namespace json
{
// The record under a key when it holds an object; none when it is missing or null.
template <typename T> std::optional<T> optObject(const Json &obj, const char *key)
{
    if (!obj.is_object())
        throw FormatError("expected a JSON object");
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return std::nullopt;
    if (!it->is_object())
        throw FormatError(std::string("key \"") + key + "\" is not an object");
    return T::fromJson(*it);
}
} // namespace json

} // namespace wexa
