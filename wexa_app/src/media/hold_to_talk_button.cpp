/*
 * Turns mouse events on the widget into calls on a VoiceRecorder, which holds all the recording
 * state. Press, vertical movement and release go in; the recorder's signals come back as a
 * repaint, a failure text or a finished note. Painting asks the recorder for its label and state
 * each time, so the button keeps no copy that could go stale.
 */
#include "hold_to_talk_button.h"

#include "voice_recorder.h"

#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QMouseEvent>
#include <QPainter>

namespace wexa
{

HoldToTalkButton::HoldToTalkButton(QWidget *parent)
    : QWidget(parent), _recorder(new VoiceRecorder(this))
{
    setObjectName(QStringLiteral("composer-hold-to-talk"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_recorder->label());
    // The accessible name follows the painted label, so a screen reader hears the same state the
    // colours show.
    connect(_recorder, &VoiceRecorder::changed, this, [this] {
        setAccessibleName(_recorder->label());
        update();
    });
    connect(_recorder, &VoiceRecorder::message, this,
            [this](const QString &text) { showFailure(this, text); });
    connect(_recorder, &VoiceRecorder::recorded, this, &HoldToTalkButton::recorded);
}

QSize HoldToTalkButton::sizeHint() const
{
    return QSize(240, kHeight);
}

void HoldToTalkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = Qt::white;
    QColor text = theme::kAppBarText;
    // Armed cancel is tested first because the recording is still running then, and the green
    // branch would otherwise win.
    if (_recorder->isCancelArmed()) {
        background = theme::kWarning;
        text = Qt::white;
    } else if (_recorder->isRecording()) {
        background = theme::kBrandGreen;
        text = Qt::white;
    }
    // The half-pixel inset puts the one-pixel outline on pixel centres, so it is drawn sharp and
    // not cut off at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(_recorder->isRecording() ? Qt::NoPen : QPen(theme::kDivider));
    painter.setBrush(background);
    painter.drawRoundedRect(box, 6, 6);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(text);
    painter.drawText(rect(), Qt::AlignCenter, _recorder->label());
}

void HoldToTalkButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _recorder->press(qRound(event->position().y()));
}

// Without mouse tracking, moves arrive only while a button is held. Qt keeps sending them to the
// pressed widget, so y may be negative once the pointer is above it.
void HoldToTalkButton::mouseMoveEvent(QMouseEvent *event)
{
    _recorder->move(qRound(event->position().y()));
}

void HoldToTalkButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    _recorder->release();
}

void HoldToTalkButton::hideEvent(QHideEvent *event)
{
    // The pointer cannot come back to a hidden area: drop the note.
    _recorder->abort();
    QWidget::hideEvent(event);
}

} // namespace wexa
