#pragma once

#include "biz/biz_records.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QStackedWidget;

namespace wexa
{

class BizScaffold;
class CardColumn;
class ChatService;

// The user's parcel lockers (Discover tile "快递柜"); a locker opens its detail page.
// Keys: "locker-page", "locker-loading", "locker-list", "locker-add", per locker
// "locker-card", "locker-delete"; the form "locker-form" with "locker-name",
// "locker-address", "locker-slots".
class LockerPage : public QWidget
{
    Q_OBJECT
public:
    explicit LockerPage(ChatService &chat, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    const QList<BizLocker> &lockers() const { return _lockers; }

    QCoro::Task<void> load();
    QCoro::Task<void> openLocker(BizLocker locker);

private:
    QString _token() const;
    QCoro::Task<void> _add();
    QCoro::Task<void> _delete(BizLocker locker);
    void _redraw();

    ChatService &_chat;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    CardColumn *_list;
    bool _loading = true;
    QList<BizLocker> _lockers;
};

// One locker: its compartments, depositing (which issues a pickup code) and handing parcels
// out by code.
// Keys: "locker-detail", "locker-detail-loading", "locker-detail-list", "locker-deposit",
// "locker-pickup" (the floating button), "locker-slot" (per compartment), "parcel-card",
// "parcel-pickup"; forms "deposit-form" ("deposit-number", "deposit-carrier",
// "deposit-phone", "deposit-slot") and "pickup-form" ("pickup-code"); notices
// "deposit-done", "parcel-detail", "pickup-done".
class LockerDetailPage : public QWidget
{
    Q_OBJECT
public:
    LockerDetailPage(ChatService &chat, QString lockerId, QString name, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    const std::optional<BizLockerDetail> &detail() const { return _detail; }

    QCoro::Task<void> load();
    QCoro::Task<void> deposit();
    QCoro::Task<void> pickupByCode();
    QCoro::Task<void> pickupListed(BizLockerParcel parcel);
    QCoro::Task<void> showParcel(BizLockerParcel parcel);

private:
    QString _token() const;
    void _redraw();
    QWidget *_parcelCard(const BizLockerParcel &parcel);

    ChatService &_chat;
    QString _lockerId;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    CardColumn *_list;
    bool _loading = true;
    std::optional<BizLockerDetail> _detail;
};

} // namespace wexa
