/*
 * Small stateless helpers for lockers: arithmetic on compartments, a parcel lookup and parsing of
 * form numbers.
 */
#include "locker_rules.h"

namespace wexa
{

qint64 freeSlots(const BizLocker &locker)
{
    // 10 compartments with 12 stored give 0, not -2.
    return qMax<qint64>(0, locker.slots - locker.stored);
}

std::optional<BizLockerParcel> parcelInSlot(const QList<BizLockerParcel> &parcels, qint64 slot)
{
    // Status 0 marks a waiting parcel; others are skipped.
    for (const BizLockerParcel &parcel : parcels)
        if (parcel.status == 0 && parcel.slotNo == slot)
            return parcel;
    return std::nullopt;
}

qint64 slotFromText(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

std::optional<qint64> slotCountFromText(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // Text that overflows also clears ok.
    if (!ok || value < 1 || value > 100)
        return std::nullopt;
    return value;
}

} // namespace wexa
