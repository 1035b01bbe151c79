#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace wexa
{

// The keyboard focus indicator of the whole app: a ring in the theme's focus colour drawn
// around the focused control, shown only while the keyboard moves the focus (Tab, arrows,
// shortcuts, or a key pressed after a click), never after a mouse click. Controls keep their
// own look otherwise; no control draws a focus rectangle of its own.
class FocusRing : public QObject
{
    Q_OBJECT
public:
    // Installs the one ring on the application; safe to call more than once.
    static void install();
    // The control that shows the keyboard focus now, or null (no focus, or the mouse moved
    // it). Controls that set the property "noFocusRing" draw their own ring when they are it.
    static QWidget *ringedWidget();
    // True when `widget` shows the keyboard focus now (its own ring, or an item view's current
    // row, is to be drawn).
    static bool shows(const QWidget *widget) { return widget && ringedWidget() == widget; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FocusRing(QObject *parent);

    void _show(QWidget *target);
    void _hide();

    // Last input came from the keyboard (else from a pointer).
    bool _keyboard = false;
    QPointer<QWidget> _target;
    QPointer<QWidget> _frame;
};

// The ring drawn inside `rect` by a control that draws its own (property "noFocusRing": rows
// that touch their parent's edges, item views' current rows, controls on dark surfaces).
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius,
                    const QColor &color = QColor());

} // namespace wexa
