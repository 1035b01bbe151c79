#pragma once

#include "biz/biz_records.h"

#include <optional>

namespace wexa
{

// Free compartments of a locker: slots − stored, never below 0.
qint64 freeSlots(const BizLocker &locker);
// The parcel shown for compartment n: the first waiting parcel in it, if any.
std::optional<BizLockerParcel> parcelInSlot(const QList<BizLockerParcel> &parcels, qint64 slot);
// The compartment field of the deposit form: a decimal integer, 0 when empty or not a number
// (0 lets the server choose).
qint64 slotFromText(const QString &text);
// The compartment count of a new locker: 1 to 100, none otherwise.
std::optional<qint64> slotCountFromText(const QString &text);

} // namespace wexa
