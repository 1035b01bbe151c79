/*
 * Builds settings-like pages out of nested widgets: an InfoColumn scrolls a stack of bands, an
 * InfoBand stacks rows with dividers between them, and an InfoRow lays out its texts, trailing
 * widget and arrow. A row creates its parts once in the constructor, and its setters then fill,
 * show or hide them. Mouse and keyboard activation both end in the row's clicked() signal.
 * ToggleSwitch stands alone and inherits its on/off behaviour from QAbstractButton, adding the
 * look.
 */
#include "info_band.h"

#include "elided_label.h"
#include "focus_ring.h"
#include "icon_loader.h"
#include "theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
constexpr int kRowHeight = 52;
}

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At 44 × 26 the track is 42 × 22 and the knob 18 across; the knob's left edge is at x 3 when
    // off and x 23 when on.
    const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? theme::kBrandGreen : QColor(0xD6, 0xD6, 0xD6));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

InfoRow::InfoRow(const QString &title, QWidget *parent)
    : QWidget(parent), _title(new ElidedLabel(title, this)), _value(new ElidedLabel({}, this)),
      _subtitle(new ElidedLabel({}, this)), _arrow(new QLabel(this)), _end(new QWidget(this))
{
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    // The row draws its own focus ring in paintEvent().
    setProperty("noFocusRing", true);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kRowHeight);
    setAccessibleName(title);
    _value->setTextInteractionFlags(Qt::NoTextInteraction);
    theme::setRole(_value, "secondary");
    theme::setRole(_subtitle, "secondary");
    _subtitle->hide();
    _value->hide();
    _arrow->setPixmap(
        IconLoader::chevron().pixmap(IconLoader::kChevronSide, IconLoader::kChevronSide));
    _arrow->hide();
    // setTrailing() adds to this layout, so it has to exist from the start. The container stays
    // hidden until then, because a visible empty one would still cost the row its spacing.
    _end->setLayout(new QHBoxLayout());
    _end->layout()->setContentsMargins(0, 0, 0, 0);
    _end->hide();

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    // The stretch gives spare width to the texts and so pushes the value, the trailing widget and
    // the arrow to the right edge.
    row->addLayout(texts, 1);
    row->addWidget(_value, 0, Qt::AlignVCenter);
    row->addWidget(_end, 0, Qt::AlignVCenter);
    row->addWidget(_arrow, 0, Qt::AlignVCenter);
}

void InfoRow::setValue(const QString &value)
{
    _value->setText(value);
    // An empty value hides the label, so that it takes no room in the row.
    _value->setVisible(!value.isEmpty());
}

void InfoRow::setSubtitle(const QString &text)
{
    // One line: the first line of the text, elided by the label's width.
    const QString line = text.section(QLatin1Char('\n'), 0, 0);
    _subtitle->setText(line);
    // The tool tip keeps the whole text: for "a\nb" the row shows "a" and the tip shows both
    // lines.
    _subtitle->setToolTip(text);
    _subtitle->setVisible(!text.isEmpty());
}

void InfoRow::setArrow(bool on)
{
    _arrow->setVisible(on);
}

void InfoRow::setTrailing(QWidget *widget)
{
    _end->layout()->addWidget(widget);
    _end->show();
}

// Hides the arrow once; a later setArrow(true) would bring it back.
void InfoRow::setCentred(const QColor &color)
{
    _title->setAlignment(Qt::AlignCenter);
    setTitleColor(color);
    _arrow->hide();
}

void InfoRow::setTitleColor(const QColor &color)
{
    // Remembered apart from the style sheet, so that a row which is disabled and enabled again
    // gets its own colour back.
    _titleColor = color;
    _applyTitleColor();
}

void InfoRow::_applyTitleColor()
{
    // A disabled row reads grey whatever its colour.
    const QColor color = isEnabled() ? _titleColor : theme::kSecondaryText;
    // An invalid colour, which is what _titleColor holds until it is set, clears the style sheet
    // and leaves the title to the inherited style.
    _title->setStyleSheet(color.isValid() ? QStringLiteral("color: %1;").arg(color.name())
                                          : QString());
}

void InfoRow::changeEvent(QEvent *event)
{
    // Enabling or disabling changes both the title colour and the cursor, and neither follows by
    // itself.
    if (event->type() == QEvent::EnabledChange) {
        _applyTitleColor();
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    QWidget::changeEvent(event);
}

QString InfoRow::title() const
{
    return _title->text();
}

QString InfoRow::value() const
{
    return _value->text();
}

void InfoRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the row cancels the click, as on a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

void InfoRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        // The key is used up here; passing it to the base class would let it travel on to the
        // parent widget.
        return;
    }
    QWidget::keyPressEvent(event);
}

void InfoRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), _hovered ? theme::kHoverRow.lighter(104) : QColor(Qt::white));
    if (FocusRing::shows(this))
        paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 4);
}

void InfoRow::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void InfoRow::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

InfoBand::InfoBand(QWidget *parent) : QWidget(parent), _rows(new QVBoxLayout())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 10, 0, 0);
    outer->setSpacing(0);
    auto *white = new QWidget(this);
    white->setAttribute(Qt::WA_StyledBackground);
    // By name: a bare rule would paint the dividers inside white as well.
    white->setObjectName(QStringLiteral("info-band-body"));
    white->setStyleSheet(QStringLiteral("#info-band-body { background: white; }"));
    white->setLayout(_rows);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    outer->addWidget(white);
}

void InfoBand::add(QWidget *widget)
{
    // The divider goes in before each widget except the first, so a band never ends in one. Two
    // rows make three layout items: row, divider, row.
    if (_rows->count() > 0) {
        auto *line = new QFrame();
        line->setFixedHeight(1);
        theme::setRole(line, "divider");
        auto *indent = new QHBoxLayout();
        // The same 16 pixels as a row's left margin, so the line starts under the title.
        indent->setContentsMargins(16, 0, 0, 0);
        indent->addWidget(line);
        _rows->addLayout(indent);
    }
    _rows->addWidget(widget);
}

InfoColumn::InfoColumn(QWidget *parent) : QWidget(parent), _column(new QVBoxLayout())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The content follows the width of the viewport, which is needed because sideways scrolling is
    // switched off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setLayout(_column);
    _column->setContentsMargins(0, 0, 0, 24);
    _column->setSpacing(0);
    // This stretch must remain the last item: it keeps the bands at the top, add() inserts in
    // front of it and clear() stops when it alone is left.
    _column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

void InfoColumn::add(QWidget *band)
{
    // With two bands the count is 3 and the stretch sits at index 2, so the new band is inserted
    // there.
    _column->insertWidget(_column->count() - 1, band);
}

void InfoColumn::clear()
{
    while (_column->count() > 1) {
        QLayoutItem *item = _column->takeAt(0);
        if (QWidget *w = item->widget()) {
            // Hidden at once but deleted from the event loop, so a band whose own signal led here
            // is not destroyed in the middle of its handler.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own its widget, so the two are
        // deleted separately.
        delete item;
    }
}

} // namespace wexa
