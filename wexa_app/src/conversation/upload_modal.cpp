/*
 * Covers the overlay layer of a widget with a dimmed sheet and a centred box holding a spinner and
 * a text. The constructor builds, places and shows it, so creating it is enough. From then on an
 * event filter on the parent keeps it at full size, and it holds the keyboard focus to swallow
 * keys.
 */
#include "upload_modal.h"

#include "ui/overlay_layer.h"
#include "ui/spinner.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace wexa
{

UploadModal::UploadModal(QWidget *context, const QString &text)
    : QWidget(overlayLayer(context)), _box(new QWidget(this)), _label(new QLabel(text, _box))
{
    setObjectName(QStringLiteral("conversation-upload-modal"));
    setFocusPolicy(Qt::StrongFocus);
    _box->setObjectName(QStringLiteral("upload-box"));
    _box->setAttribute(Qt::WA_StyledBackground);
    _box->setStyleSheet(QStringLiteral("QWidget#upload-box { background: rgba(0, 0, 0, 180);"
                                       " border-radius: 10px; }"
                                       "QLabel { color: white; font-size: 14px; }"));
    auto *column = new QVBoxLayout(_box);
    column->setContentsMargins(24, 20, 24, 18);
    column->setSpacing(12);
    column->addWidget(new Spinner(28, Qt::white, _box), 0, Qt::AlignHCenter);
    _label->setAlignment(Qt::AlignCenter);
    column->addWidget(_label);
    _box->setMinimumWidth(140);
    // The box must have its final size before it is centred: 140 wide in a parent 400 wide, it
    // goes to x = 130.
    _box->adjustSize();
    parentWidget()->installEventFilter(this);
    setGeometry(parentWidget()->rect());
    _box->move((width() - _box->width()) / 2, (height() - _box->height()) / 2);
    show();
    raise();
    // Key events go to the focused widget, so keyPressEvent can stop them only once the sheet has
    // the focus.
    setFocus();
}

QString UploadModal::text() const
{
    return _label->text();
}

void UploadModal::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 40));
}

void UploadModal::keyPressEvent(QKeyEvent *event)
{
    // Not dismissible: Esc and everything else stop here.
    event->accept();
}

bool UploadModal::eventFilter(QObject *watched, QEvent *event)
{
    // A child is not resized along with its parent, so the sheet and the box are placed again
    // here. The event is then passed on, and the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        _box->move((width() - _box->width()) / 2, (height() - _box->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace wexa
