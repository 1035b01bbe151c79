#pragma once

#include "biz_records.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace wexa
{

class RestClient;

// The one client of the business endpoints ("/v1/biz/…" and "/v1/modules"), on the session's
// RestClient (not owned). Every method but modules takes the caller's current access token
// first; the REST client refreshes it once on an expired token. Refusals arrive as
// ApiException, malformed answers as FormatError. Ids in paths travel as one path segment.
class BizApi
{
public:
    explicit BizApi(RestClient &rest) : _rest(rest) {}

    static constexpr int kMomentsPageSize = 20;

    // Module switches, sent without a token.
    QCoro::Task<QList<ModuleInfo>> modules();

    // Moments.
    QCoro::Task<BizMomentPage> moments(QString token, qint64 beforeMs = 0);
    QCoro::Task<void> postMoment(QString token, QString text, QStringList imageFileIds);
    QCoro::Task<void> likeMoment(QString token, QString momentId);
    QCoro::Task<void> commentMoment(QString token, QString momentId, QString text);
    QCoro::Task<void> deleteMoment(QString token, QString momentId);

    // Market, orders and merchants.
    QCoro::Task<QList<BizProduct>> products(QString token, bool mine = false);
    QCoro::Task<BizProduct> createProduct(QString token, QString title, QString description,
                                          qint64 priceCents, qint64 stock);
    QCoro::Task<void> setProductStatus(QString token, QString productId, int status);
    QCoro::Task<BizOrder> buy(QString token, QString productId, qint64 quantity, QString address);
    QCoro::Task<QList<BizOrder>> orders(QString token, bool sell = false);
    // Action words: "cancel", "ship", "complete".
    QCoro::Task<void> orderAction(QString token, QString orderId, QString action);
    QCoro::Task<std::optional<BizMerchant>> merchant(QString token);
    QCoro::Task<BizMerchant> applyMerchant(QString token, QString shopName);

    // Jobs.
    QCoro::Task<QList<BizJob>> jobs(QString token, bool mine = false);
    QCoro::Task<BizJob> createJob(QString token, QString title, QString company, QString city,
                                  QString salary, QString description);
    QCoro::Task<void> applyJob(QString token, QString jobId, QString message);
    QCoro::Task<void> closeJob(QString token, QString jobId);
    QCoro::Task<QList<BizJobApplication>> applications(QString token);
    QCoro::Task<void> decideApplication(QString token, QString applicationId, bool approve);

    // Dating.
    QCoro::Task<std::optional<BizDatingProfile>> datingProfile(QString token);
    QCoro::Task<BizDatingProfile> saveDatingProfile(QString token, QString gender, qint64 birthYear,
                                                    QString city, QString bio, QString lookingFor);
    QCoro::Task<QList<BizDatingProfile>> datingCandidates(QString token);
    QCoro::Task<QList<BizDatingProfile>> datingMatches(QString token);
    QCoro::Task<void> likeDating(QString token, QString userId);

    // Express tracking.
    QCoro::Task<QList<BizExpress>> expressRecords(QString token);
    QCoro::Task<void> addExpress(QString token, QString trackingNo, QString carrier, QString note);
    QCoro::Task<void> deleteExpress(QString token, QString recordId);
    QCoro::Task<QList<BizExpressEvent>> expressEvents(QString token, QString recordId);
    QCoro::Task<void> addExpressEvent(QString token, QString recordId, QString description);
    QCoro::Task<void> deleteExpressEvent(QString token, QString recordId, QString eventId);

    // Parcel lockers.
    QCoro::Task<QList<BizLocker>> lockers(QString token);
    QCoro::Task<BizLocker> createLocker(QString token, QString name, QString address, qint64 slots);
    QCoro::Task<void> deleteLocker(QString token, QString lockerId);
    QCoro::Task<BizLockerDetail> lockerDetail(QString token, QString lockerId);
    QCoro::Task<BizLockerParcel> depositParcel(QString token, QString lockerId, QString trackingNo,
                                               QString carrier, QString phone, qint64 slotNo);
    QCoro::Task<BizLockerParcel> pickupParcel(QString token, QString lockerId, QString pickupCode);

    // Mail.
    QCoro::Task<QList<BizMail>> mails(QString token, bool sent = false);
    QCoro::Task<void> sendMail(QString token, qint64 toWexaNo, QString subject, QString body);
    QCoro::Task<void> readMail(QString token, QString mailId);

    // Membership and vanity numbers.
    QCoro::Task<std::optional<BizMembership>> membership(QString token);
    QCoro::Task<BizMembership> buyMembership(QString token, QString plan);
    QCoro::Task<QList<BizVanity>> vanityNumbers(QString token);
    // The number now held; an answer without a positive "wexa_no" is a FormatError.
    QCoro::Task<qint64> purchaseVanity(QString token, qint64 wexaNo);

    // Games.
    QCoro::Task<void> submitScore(QString token, qint64 score);
    QCoro::Task<QList<BizGameScore>> leaderboard(QString token);

    // Open platform and shared media.
    QCoro::Task<QList<BizOpenApp>> openApps(QString token);
    QCoro::Task<BizOpenApp> createOpenApp(QString token, QString name);
    QCoro::Task<void> deleteOpenApp(QString token, QString appId);
    // Kinds: "music", "video".
    QCoro::Task<QList<BizMedia>> mediaLinks(QString token, QString kind);
    QCoro::Task<void> shareMedia(QString token, QString kind, QString title, QString artist,
                                 QString url);

private:
    RestClient &_rest;
};

} // namespace wexa
