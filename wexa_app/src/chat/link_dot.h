#pragma once

#include "ws_state.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace wexa
{

template <typename T> class Observable;

// The state of the real-time channel as an 8 × 8 dot: green when ready, orange while
// connecting or authenticating, red while backing off, grey otherwise; the tooltip and the
// accessible name say "连接状态：" and the state.
class LinkDot : public QWidget
{
    Q_OBJECT
public:
    explicit LinkDot(const Observable<WsState> &state, QWidget *parent = nullptr);

    static QColor colorOf(WsState state);
    static QString labelOf(WsState state);

    WsState state() const { return _state; }
    QSize sizeHint() const override { return {8, 8}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _show(WsState state);

    WsState _state = WsState::idle;
};

} // namespace wexa
