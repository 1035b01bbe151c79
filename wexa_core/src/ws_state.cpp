/*
 * Gives each channel state a fixed text; without a default label, compilers can warn about an
 * enumerator that has no case.
 */
#include "ws_state.h"

namespace wexa
{

QString toString(WsState state)
{
    switch (state) {
    case WsState::idle:
        return QStringLiteral("WsState.idle");
    case WsState::connecting:
        return QStringLiteral("WsState.connecting");
    case WsState::authenticating:
        return QStringLiteral("WsState.authenticating");
    case WsState::ready:
        return QStringLiteral("WsState.ready");
    case WsState::backoff:
        return QStringLiteral("WsState.backoff");
    case WsState::closed:
        return QStringLiteral("WsState.closed");
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return QStringLiteral("WsState.unknown");
}

} // namespace wexa
