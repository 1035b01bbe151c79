#pragma once

#include <QString>

#include <optional>

namespace wexa
{

enum class CallPhase { outgoing, incoming, active };

// The current call; an immutable value, every change publishes a new one.
struct CallState {
    CallPhase phase = CallPhase::outgoing;
    QString conversationId;
    QString peerUserId;
    QString peerName;
    bool video = false;
    QString callId;
    bool muted = false;
    bool cameraOff = false;
    // When the call became active, ms since the epoch; 0 until then.
    qint64 startedAt = 0;

    struct Changes {
        std::optional<bool> cameraOff;
        std::optional<bool> muted;
        std::optional<CallPhase> phase;
        std::optional<qint64> startedAt;
    };
    CallState copyWith(const Changes &changes) const
    {
        CallState next = *this;
        if (changes.cameraOff)
            next.cameraOff = *changes.cameraOff;
        if (changes.muted)
            next.muted = *changes.muted;
        if (changes.phase)
            next.phase = *changes.phase;
        if (changes.startedAt)
            next.startedAt = *changes.startedAt;
        return next;
    }
};

// "mm:ss" of whole seconds; minutes are not capped at 59.
QString callDurationText(qint64 seconds);
// The record a connected call leaves in its conversation: "语音通话 01:05".
QString callRecordText(bool video, qint64 seconds);

} // namespace wexa
