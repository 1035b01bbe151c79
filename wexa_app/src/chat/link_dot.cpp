/*
 * Shows a connection state as a coloured dot with a matching text. The constructor takes the
 * present value, then follows changes; both go through _show, which stores the state, renews the
 * texts and asks for a repaint that reads the stored state.
 */
#include "link_dot.h"

#include "observable.h"
#include "ui/theme.h"

#include <QPainter>

namespace wexa
{

LinkDot::LinkDot(const Observable<WsState> &state, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chat-link-dot"));
    setFixedSize(8, 8);
    _show(state.value());
    state.subscribe(this, [this](WsState value) { _show(value); });
}

QColor LinkDot::colorOf(WsState state)
{
    // There is no default case, so compilers that check enum switches can point out a new state.
    // States that break out get the grey below.
    switch (state) {
    case WsState::ready:
        return theme::kBrandGreen;
    case WsState::connecting:
    case WsState::authenticating:
        return QColor(0xFF, 0x98, 0x00);
    case WsState::backoff:
        return theme::kError;
    case WsState::idle:
    case WsState::closed:
        break;
    }
    return QColor(0x9E, 0x9E, 0x9E);
}

QString LinkDot::labelOf(WsState state)
{
    switch (state) {
    case WsState::ready:
        return QStringLiteral("在线");
    case WsState::connecting:
        return QStringLiteral("连接中");
    case WsState::authenticating:
        return QStringLiteral("鉴权中");
    case WsState::backoff:
        return QStringLiteral("重连中");
    case WsState::idle:
    case WsState::closed:
        break;
    }
    return QStringLiteral("离线");
}

void LinkDot::_show(WsState state)
{
    // Stored before update(), because paintEvent picks its colour from _state.
    _state = state;
    const QString text = QStringLiteral("连接状态：") + labelOf(state);
    setToolTip(text);
    setAccessibleName(text);
    update();
}

void LinkDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorOf(_state));
    painter.drawEllipse(rect());
}

} // namespace wexa
