#pragma once

#include "call_state.h"

#include <QWidget>

class QLabel;
class QTimer;
class QHBoxLayout;

namespace wexa
{

class CallService;
class Spinner;
class VideoView;

// The full-window call screen: the peer's video or initial, name and status, the local preview
// and the controls of the call's phase. Shown by CallHost while a call exists.
class CallPage : public QWidget
{
    Q_OBJECT
public:
    explicit CallPage(CallState state, QWidget *parent = nullptr);
    ~CallPage() override;

    // Each new value of the call; renderers and ticker carry over.
    void setState(CallState state);
    const CallState &state() const { return _state; }
    // The duration text: "mm:ss" while active, else empty.
    QString durationText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool _videoLayout() const;
    void _bind();
    void _rebuild();
    void _rebuildControls();
    void _place();

    CallState _state;
    bool _ready = false;
    VideoView *_remote;
    VideoView *_local;
    Spinner *_spinner;
    QWidget *_voice;
    QLabel *_avatar;
    QLabel *_name;
    QLabel *_status;
    QWidget *_scrim;
    QWidget *_controls;
    QHBoxLayout *_controlRow;
    QTimer *_ticker;
    // The phase, kind and flags the controls were built for.
    QString _controlsKey;
};

} // namespace wexa
