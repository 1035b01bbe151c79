#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>

class QAbstractScrollArea;
class QProgressBar;

namespace wexa
{

// Pull-to-refresh on the desktop: scrolling up past the top of a list (wheel or touchpad), or
// dragging its content down from the top, runs the refresh action; F5 anywhere in the list's
// parent too. While the action runs a thin busy bar shows at the top and further pulls are
// ignored.
class PullToRefresh : public QObject
{
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<void>()>;

    // Scroll units past the top (one wheel notch is 120) and drag pixels that trigger.
    static constexpr int kWheelThreshold = 240;
    static constexpr int kDragThreshold = 64;

    // Attaches to area (and is owned by it). F5 is bound within shortcutScope (default: the
    // area's parent); pass bindF5 = false when the page binds F5 itself (two bindings of one
    // key in one scope cancel each other out).
    static PullToRefresh *attach(QAbstractScrollArea *area, Action action,
                                 QWidget *shortcutScope = nullptr, bool bindF5 = true);

    bool isRefreshing() const { return _running; }
    // Runs the action unless it is already running; completes when it has finished.
    QCoro::Task<void> refresh();

Q_SIGNALS:
    void refreshingChanged(bool running);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PullToRefresh(QAbstractScrollArea *area, Action action);
    bool _atTop() const;
    void _trigger();

    QPointer<QAbstractScrollArea> _area;
    Action _action;
    QProgressBar *_busy;
    bool _running = false;
    int _wheelPull = 0;
    bool _dragging = false;
    QPoint _dragStart;
};

} // namespace wexa
