/*
 * Keeps one label per top-level window and reuses it for each short message. The public helpers
 * differ only in the duration they hand to post(), which finds or creates the label, sets its
 * text, places it and starts the timer that hides it. An event filter on the window keeps a
 * visible label in position and on top.
 */
#include "transient_message.h"

#include "theme.h"

#include <QAccessible>
#include <QEvent>
#include <QTimer>

namespace wexa
{

namespace
{
constexpr int kBottomMargin = 72;
constexpr int kSideMargin = 24;
// The style sheet's horizontal padding of the "toast" role.
constexpr int kMessagePadding = 18;
} // namespace

TransientMessage::TransientMessage(QWidget *window) : QLabel(window), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("transient-message"));
    // Server error texts and names end up here.
    setTextFormat(Qt::PlainText);
    theme::setRole(this, "toast");
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &QWidget::hide);
    // The label is in no layout, so window resizes reach it only through this filter.
    window->installEventFilter(this);
    hide();
}

TransientMessage *TransientMessage::of(const QWidget *context)
{
    if (!context)
        return nullptr;
    // Direct children only, because a dialog nested under this window may hold an overlay of its
    // own.
    return context->window()->findChild<TransientMessage *>(QStringLiteral("transient-message"),
                                                            Qt::FindDirectChildrenOnly);
}

void TransientMessage::post(QWidget *context, const QString &text, int durationMs)
{
    if (!context)
        return;
    TransientMessage *overlay = of(context);
    if (!overlay)
        overlay = new TransientMessage(context->window());
    overlay->setText(text);
    overlay->setAccessibleName(text);
    // The filter ignores resizes while the label is hidden, so each post has to place it again.
    overlay->_place();
    overlay->QLabel::show();
    overlay->raise();
    // Starting a running timer restarts it, so a replacing message gets its full time.
    overlay->_timer->start(durationMs);
    QAccessibleEvent event(overlay, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

int TransientMessage::durationMs() const
{
    return _timer->isActive() ? _timer->interval() : 0;
}

bool TransientMessage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && (event->type() == QEvent::Resize) && isVisible())
        _place();
    // A child added later is stacked above its siblings and could cover the message.
    if (watched == parent() && event->type() == QEvent::ChildAdded && isVisible())
        raise();
    return QLabel::eventFilter(watched, event);
}

void TransientMessage::_place()
{
    auto *window = parentWidget();
    // A window 400 wide gives 352, one 1000 wide is capped at 480, and one 150 wide gets the floor
    // of 120.
    const int maxWidth = qMax(120, qMin(480, window->width() - 2 * kSideMargin));
    setMaximumWidth(maxWidth);
    setMinimumWidth(0);
    // One line when it fits; a word-wrapped label's own hint is far narrower.
    const int width =
        qMin(maxWidth, fontMetrics().horizontalAdvance(text()) + 2 * kMessagePadding + 4);
    const int height = qMax(heightForWidth(width), sizeHint().height());
    // Centred horizontally, with the lower edge kBottomMargin above the window's bottom.
    setGeometry((window->width() - width) / 2, window->height() - kBottomMargin - height, width,
                height);
}

void showSuccess(QWidget *context, const QString &text)
{
    TransientMessage::post(context, text, TransientMessage::kSuccessMs);
}

void showFailure(QWidget *context, const QString &text)
{
    TransientMessage::post(context, text, TransientMessage::kFailureMs);
}

void toast(QWidget *context, const QString &text)
{
    TransientMessage::post(context, text, TransientMessage::kToastMs);
}

} // namespace wexa
