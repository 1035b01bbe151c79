/*
 * Turns a call length in seconds into text: 3725 gives "62:05", and the record line puts the call
 * kind before it.
 */
#include "call_state.h"

namespace wexa
{

QString callDurationText(qint64 seconds)
{
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString callRecordText(bool video, qint64 seconds)
{
    return (video ? QStringLiteral("视频") : QStringLiteral("语音")) + QStringLiteral("通话 ") +
           callDurationText(seconds);
}

} // namespace wexa
