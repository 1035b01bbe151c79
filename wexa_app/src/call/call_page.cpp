/*
 * Shows one call in one of two layouts: the remote picture with a small local preview for an
 * active video call, or avatar, name and status text in any other case. _rebuild() turns _state,
 * _ready and the bound streams into visible widgets; new states, stream changes, the one-second
 * ticker and the delayed start all lead there, and it ends by updating the buttons and placing
 * everything. The buttons do not touch _state: they call CallService, and the page follows when
 * setState() brings the resulting state.
 */
#include "call_page.h"

#include "call_button.h"
#include "call_service.h"
#include "ui/avatar.h"
#include "ui/detached.h"
#include "ui/spinner.h"
#include "video_view.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
const QColor kAnswerGreen(0x07, 0xC1, 0x60);
const QColor kRed(0xE8, 0x4A, 0x4A);
const QColor kVoiceBackground(0x1F, 0x1F, 0x1F);
const QColor kSoft(255, 255, 255, 61); // white at 24 %

constexpr int kAvatar = 88;
constexpr int kPreviewWidth = 96;
constexpr int kPreviewHeight = 132;
constexpr int kPreviewMargin = 14;
constexpr int kControlsBottom = 40;
// How far above the controls the shade behind them starts.
constexpr int kScrimReach = 90;

// A shade from clear to black at 60 % behind the controls of the video layout: the white
// labels and the translucent white discs stay readable over any picture.
class ControlsScrim : public QWidget
{
public:
    explicit ControlsScrim(QWidget *parent) : QWidget(parent)
    {
        // The shade covers the lower part of the page, and mouse events go through it to what lies
        // beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(0, 0, 0, 153));
        p.fillRect(rect(), shade);
    }
};
} // namespace

CallPage::CallPage(CallState state, QWidget *parent)
    : QWidget(parent), _state(std::move(state)),
      _remote(new VideoView(VideoView::Fit::cover, false, this)),
      _local(new VideoView(VideoView::Fit::contain, true, this)),
      _spinner(new Spinner(36, QColor(255, 255, 255, 97), this)), _voice(new QWidget(this)),
      _avatar(new QLabel(_voice)), _name(new QLabel(_voice)), _status(new QLabel(_voice)),
      _scrim(new ControlsScrim(this)), _controls(new QWidget(this)),
      _controlRow(new QHBoxLayout(_controls)), _ticker(new QTimer(this))
{
    setObjectName(QStringLiteral("call-page"));
    // Qt then skips clearing the background, which obliges paintEvent() to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _remote->setObjectName(QStringLiteral("call-remote-video"));
    _local->setObjectName(QStringLiteral("call-local-video"));
    _local->setCornerRadius(10);

    _avatar->setObjectName(QStringLiteral("call-avatar"));
    _avatar->setFixedSize(kAvatar, kAvatar);
    _avatar->setAlignment(Qt::AlignCenter);
    // The radius of 44 is half of kAvatar, which makes the square label a circle; the two have to
    // change together.
    _avatar->setStyleSheet(QStringLiteral("background: #07C160; color: white; border-radius: 44px;"
                                          " font-size: 36px; font-weight: 600;"));
    _name->setObjectName(QStringLiteral("call-peer-name"));
    _name->setAlignment(Qt::AlignCenter);
    _name->setStyleSheet(QStringLiteral("color: white; font-size: 20pt;"));
    _status->setObjectName(QStringLiteral("call-status"));
    _status->setAlignment(Qt::AlignCenter);
    _status->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179); font-size: 13px;"));
    auto *column = new QVBoxLayout(_voice);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(_avatar, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(_name);
    column->addWidget(_status);

    _controlRow->setContentsMargins(0, 0, 0, 0);

    // Every second the duration moves on.
    _ticker->setInterval(1000);
    // Between ticks usually just the duration differs. The key in _rebuildControls() keeps the
    // buttons in place, so a tick does not replace one that is being pressed.
    connect(_ticker, &QTimer::timeout, this, [this] { _rebuild(); });
    _ticker->start();

    // Without a service the page still works as a plain display: no streams, no buttons.
    if (CallService *service = CallService::instance()) {
        service->remoteStream().subscribe(this, [this](const auto &) { _bind(); });
        service->localStream().subscribe(this, [this](const auto &) { _bind(); });
    }
    _bind();
    // The renderers are ready once the page has been laid out.
    QTimer::singleShot(0, this, [this] {
        // Up to this point an active video call shows the spinner even if a stream is already
        // bound.
        _ready = true;
        _rebuild();
    });
    _rebuild();
}

CallPage::~CallPage() = default;

void CallPage::setState(CallState state)
{
    _state = std::move(state);
    _rebuild();
}

// A video call that is still ringing uses the voice layout, and switches over when it becomes
// active.
bool CallPage::_videoLayout() const
{
    return _state.video && _state.phase == CallPhase::active;
}

QString CallPage::durationText() const
{
    if (_state.phase != CallPhase::active || _state.startedAt == 0)
        return {};
    // startedAt is in milliseconds of the wall clock, which can be set back during a call, so a
    // negative difference counts as 0. An elapsed time of 65400 ms is passed on as 65 seconds.
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - _state.startedAt;
    return callDurationText(std::max<qint64>(0, elapsed) / 1000);
}

void CallPage::_bind()
{
    // Both views are set again whichever stream has changed; a missing service leaves them without
    // a source.
    CallService *service = CallService::instance();
    _remote->setSource(service ? service->remoteStream().value() : nullptr);
    _local->setSource(service ? service->localStream().value() : nullptr);
    _rebuild();
}

void CallPage::_rebuild()
{
    const bool video = _videoLayout();
    // In the video layout exactly one of the remote picture and the spinner is visible; in the
    // voice layout neither is.
    _remote->setVisible(video && _ready && _remote->hasSource());
    _spinner->setVisible(video && !(_ready && _remote->hasSource()));
    // The preview also goes when the camera is off, even if the local stream is still bound.
    _local->setVisible(video && _ready && _local->hasSource() && !_state.cameraOff);
    _voice->setVisible(!video);
    _scrim->setVisible(video);

    const QString name = _state.peerName;
    // An empty name has no first character, so a fixed letter stands in for it.
    _avatar->setText(name.isEmpty() ? QStringLiteral("W") : firstCharacter(name));
    _name->setText(name);
    switch (_state.phase) {
    case CallPhase::outgoing:
        _status->setText(QStringLiteral("正在等待对方接听…"));
        break;
    case CallPhase::incoming:
        _status->setText(_state.video ? QStringLiteral("邀请你视频通话")
                                      : QStringLiteral("邀请你语音通话"));
        break;
    case CallPhase::active:
        _status->setText(durationText());
        break;
    }
    _rebuildControls();
    _place();
    // The background colour depends on the layout, so the page itself has to be painted again.
    update();
}

void CallPage::_rebuildControls()
{
    CallService *service = CallService::instance();
    // The key holds everything the buttons depend on. Muting changes its third field and so renews
    // the row, while a mere change of duration leaves it equal. A new input that affects a button
    // must be added here, or the row will not follow it.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(int(_state.phase))
                            .arg(_state.video)
                            .arg(_state.muted)
                            .arg(_state.cameraOff)
                            .arg(service != nullptr);
    if (key == _controlsKey)
        return;
    _controlsKey = key;
    // A press may be what changed the state: its button goes once the press is handled.
    while (QLayoutItem *item = _controlRow->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // deleteLater() acts only when control is back in the event loop, so the old button is
            // hidden now to keep it from showing beside the new ones.
            old->hide();
            old->deleteLater();
        }
        // takeAt() hands the item to the caller but leaves the widget with its parent, so the two
        // are disposed of separately. The stretches are items without a widget.
        delete item;
    }
    // This check follows the clearing, so losing the service also removes the buttons.
    if (!service)
        return;
    // The handlers hold a guarded pointer because the service may be gone by the time a button is
    // pressed.
    QPointer<CallService> target(service);
    const auto add = [this](CallButton *button, auto action) {
        connect(button, &QAbstractButton::clicked, this, action);
        // One stretch before each button and one after the last spread the row evenly: three
        // buttons have four equal gaps.
        _controlRow->addStretch(1);
        _controlRow->addWidget(button);
        // _place() reads the row's size hint right after this, and a layout leaves hidden widgets
        // out of its size.
        button->show();
    };
    switch (_state.phase) {
    case CallPhase::incoming:
        add(new CallButton(QStringLiteral("call-reject"), QStringLiteral("拒绝"), Icon::HangUp,
                           kRed),
            [target] {
                if (target)
                    runDetached(target->reject(), QStringLiteral("call reject failed: "));
            });
        add(new CallButton(QStringLiteral("call-accept"), QStringLiteral("接听"),
                           _state.video ? Icon::Video : Icon::Phone, kAnswerGreen),
            [target] {
                if (target)
                    runDetached(target->accept(), QStringLiteral("call accept failed: "));
            });
        break;
    case CallPhase::outgoing:
        // Cancelling an unanswered call goes through the same hangup() as ending an active one.
        add(new CallButton(QStringLiteral("call-cancel"), QStringLiteral("取消"), Icon::HangUp,
                           kRed),
            [target] {
                if (target)
                    runDetached(target->hangup(), QStringLiteral("call hangup failed: "));
            });
        break;
    case CallPhase::active:
        // The label names what a press will do, while the glyph shows the present state: a muted
        // call has the crossed microphone above the text for unmuting.
        add(new CallButton(QStringLiteral("call-mute"),
                           _state.muted ? QStringLiteral("取消静音") : QStringLiteral("静音"),
                           _state.muted ? Icon::MicrophoneOff : Icon::Microphone, kSoft),
            [target] {
                if (target)
                    target->toggleMute();
            });
        // A voice call has two buttons in this phase, a video call three.
        if (_state.video) {
            add(new CallButton(QStringLiteral("call-camera"),
                               _state.cameraOff ? QStringLiteral("打开摄像头")
                                                : QStringLiteral("关闭摄像头"),
                               _state.cameraOff ? Icon::VideoOff : Icon::Video, kSoft),
                [target] {
                    if (target)
                        target->toggleCamera();
                });
        }
        add(new CallButton(QStringLiteral("call-hangup"), QStringLiteral("挂断"), Icon::HangUp,
                           kRed),
            [target] {
                if (target)
                    runDetached(target->hangup(), QStringLiteral("call hangup failed: "));
            });
        break;
    }
    _controlRow->addStretch(1);
}

void CallPage::_place()
{
    const QRect area = rect();
    _remote->setGeometry(area);
    // 18 is half of the spinner's size of 36 given in the constructor.
    _spinner->move(area.center() - QPoint(18, 18));
    // QRect::right() is one less than the real edge, hence the + 1. On a page 400 pixels wide the
    // preview starts at 400 - 14 - 96 = 290.
    _local->setGeometry(area.right() + 1 - kPreviewMargin - kPreviewWidth, kPreviewMargin,
                        kPreviewWidth, kPreviewHeight);
    const int controlsHeight = _controls->sizeHint().height();
    // On a page 800 pixels high with a row of 88 the controls start at 800 - 40 - 88 = 672 and the
    // shade at 582, reaching down to the bottom edge.
    const int controlsTop = area.height() - kControlsBottom - controlsHeight;
    _controls->setGeometry(0, controlsTop, area.width(), controlsHeight);
    const int scrimTop = std::max(0, controlsTop - kScrimReach);
    _scrim->setGeometry(0, scrimTop, area.width(), area.height() - scrimTop);
    // The voice column sits a little above the middle: free space above and below as 2 to 3.
    const int voiceHeight = _voice->sizeHint().height();
    const int free = std::max(0, area.height() - voiceHeight);
    // With 500 pixels free, 200 go above the column and 300 below. If the page is too low for it,
    // the column starts at the top.
    _voice->setGeometry(0, free * 2 / 5, area.width(), voiceHeight);
    // Each raise() puts its widget on top of the earlier ones, so the order of these lines is the
    // stacking order. The controls come last to stay clickable above the shade.
    _scrim->raise();
    _spinner->raise();
    _local->raise();
    _controls->raise();
}

void CallPage::resizeEvent(QResizeEvent *)
{
    _place();
}

void CallPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), _videoLayout() ? QColor(Qt::black) : kVoiceBackground);
}

} // namespace wexa
