#pragma once

#include <QMetaType>
#include <QString>

namespace wexa
{

// Where the real-time channel stands.
enum class WsState {
    idle,           // created, not started
    connecting,     // WebSocket being opened
    authenticating, // "auth.req" sent, waiting for the answer
    ready,          // authenticated; requests may be sent
    backoff,        // waiting before the next attempt
    closed,         // stopped
};

// "WsState." followed by the name, e.g. "WsState.ready".
QString toString(WsState state);

} // namespace wexa

Q_DECLARE_METATYPE(wexa::WsState)
