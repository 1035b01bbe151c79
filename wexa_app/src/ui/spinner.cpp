/*
 * Draws a turning arc driven by a timer that runs only between the show and hide events, and
 * builds captioned input fields. Each tick advances the angle and requests a repaint; painting
 * only reads the angle, so a spinner shown again continues where it stopped.
 */
#include "spinner.h"

#include "theme.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace wexa
{

Spinner::Spinner(int size, QColor color, QWidget *parent)
    : QWidget(parent), _size(size), _color(std::move(color)), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("加载中"));
    _timer->setInterval(40);
    connect(_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees every 40 ms make a turn in about half a second.
        _angle = (_angle + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, qMax(2, _size / 8), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const qreal inset = pen.widthF();
    // The inset keeps the stroke inside the widget: size 18 gives a pen of 2 and a box 14 wide.
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt counts arcs in sixteenths of a degree, counterclockwise, so the negated start turns the
    // arc clockwise.
    painter.drawArc(box, -_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _timer->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _timer->stop();
}

QWidget *labeledField(const QString &caption, QWidget *input, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *label = new QLabel(caption, box);
    // The input's object name must be set before this call, since the label's name is derived from
    // it once.
    label->setObjectName(input->objectName() + QStringLiteral("-label"));
    theme::setRole(label, "secondary");
    label->setBuddy(input);
    input->setAccessibleName(caption);
    // Focus given to the field's box lands on the named input, not on an unnamed wrapper.
    box->setFocusProxy(input);
    layout->addWidget(label);
    layout->addWidget(input);
    return box;
}

} // namespace wexa
