#pragma once

#include "biz/biz_records.h"
#include "biz/kit/biz_list_page.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

namespace wexa
{

class CardColumn;
class ChatService;

// The user's parcel lockers (Discover tile "快递柜"); a locker opens its detail page.
// Keys: "locker-page", "locker-loading", "locker-list", "locker-add", per locker
// "locker-card", "locker-delete"; the form "locker-form" with "locker-name",
// "locker-address", "locker-slots".
class LockerPage : public BizListPage
{
    Q_OBJECT
public:
    explicit LockerPage(ChatService &chat, QWidget *parent = nullptr);

    const QList<BizLocker> &lockers() const { return _lockers; }

    QCoro::Task<void> load() override;
    QCoro::Task<void> openLocker(BizLocker locker);
    // The form for a new locker, then the locker.
    QCoro::Task<void> add();

protected:
    void redraw() override;

private:
    QCoro::Task<void> _delete(BizLocker locker);
    QWidget *_lockerCard(const BizLocker &locker);

    CardColumn *_list;
    QList<BizLocker> _lockers;
};

// One locker: its compartments, depositing (which issues a pickup code) and handing parcels
// out by code.
// Keys: "locker-detail", "locker-detail-loading", "locker-detail-list", "locker-deposit",
// "locker-pickup" (the floating button), "locker-slot" (per compartment), "parcel-card",
// "parcel-pickup"; forms "deposit-form" ("deposit-number", "deposit-carrier",
// "deposit-phone", "deposit-slot") and "pickup-form" ("pickup-code"); notices
// "deposit-done", "parcel-detail", "pickup-done".
class LockerDetailPage : public BizListPage
{
    Q_OBJECT
public:
    LockerDetailPage(ChatService &chat, QString lockerId, QString name, QWidget *parent = nullptr);

    const std::optional<BizLockerDetail> &detail() const { return _detail; }

    QCoro::Task<void> load() override;
    QCoro::Task<void> deposit();
    QCoro::Task<void> pickupByCode();
    QCoro::Task<void> pickupListed(BizLockerParcel parcel);
    QCoro::Task<void> showParcel(BizLockerParcel parcel);

protected:
    void redraw() override;

private:
    QWidget *_parcelCard(const BizLockerParcel &parcel);

    QString _lockerId;
    CardColumn *_list;
    std::optional<BizLockerDetail> _detail;
};

} // namespace wexa
