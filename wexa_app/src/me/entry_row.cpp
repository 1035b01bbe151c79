#include "entry_row.h"

#include "ui/focus_ring.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>

namespace wexa
{

namespace
{
constexpr int kIconSize = 22;
constexpr int kPadding = 16;
constexpr int kSingleHeight = 52;
constexpr int kDoubleHeight = 64;
} // namespace

EntryRow::EntryRow(const QString &label, const QString &subtitle, const QIcon &icon,
                   QWidget *parent)
    : QAbstractButton(parent), _subtitle(subtitle)
{
    setText(label);
    setIcon(icon);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("noFocusRing", true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
    setAccessibleDescription(subtitle);
}

void EntryRow::setSubtitle(const QString &subtitle)
{
    _subtitle = subtitle;
    setAccessibleDescription(subtitle);
    updateGeometry();
    update();
}

void EntryRow::setDanger(bool danger)
{
    _danger = danger;
    update();
}

void EntryRow::setArrowVisible(bool visible)
{
    _arrow = visible;
    update();
}

QSize EntryRow::sizeHint() const
{
    return {240, _subtitle.isEmpty() ? kSingleHeight : kDoubleHeight};
}

void EntryRow::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void EntryRow::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void EntryRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect();
    if (isEnabled() && (isDown() || _hovered))
        painter.fillRect(area, isDown() ? theme::kSelectedRow : theme::kHoverRow);
    if (FocusRing::shows(this))
        paintFocusRing(painter, QRectF(area).adjusted(1, 1, -1, -1), 4);

    int left = kPadding;
    if (!icon().isNull()) {
        const QRect iconRect(left, (area.height() - kIconSize) / 2, kIconSize, kIconSize);
        icon().paint(&painter, iconRect, Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        left += kIconSize + 14;
    }
    const int right = area.width() - kPadding - (_arrow ? 16 : 0);

    const QColor textColor = !isEnabled() ? QColor(0xB8, 0xB8, 0xB8)
                             : _danger    ? theme::kError
                                          : theme::kAppBarText;
    painter.setFont(font());
    painter.setPen(textColor);
    const int labelHeight = fontMetrics().height();
    if (_subtitle.isEmpty()) {
        painter.drawText(QRect(left, 0, right - left, area.height()),
                         Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, right - left));
    } else {
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        const QFontMetrics smallMetrics(small);
        const int total = labelHeight + 3 + smallMetrics.height();
        const int top = (area.height() - total) / 2;
        painter.drawText(QRect(left, top, right - left, labelHeight), Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, right - left));
        painter.setFont(small);
        painter.setPen(isEnabled() ? theme::kSecondaryText : QColor(0xC8, 0xC8, 0xC8));
        painter.drawText(QRect(left, top + labelHeight + 3, right - left, smallMetrics.height()),
                         Qt::AlignLeft,
                         smallMetrics.elidedText(_subtitle, Qt::ElideRight, right - left));
    }

    if (_arrow) {
        const int side = IconLoader::kChevronSide;
        IconLoader::chevron().paint(&painter, QRect(area.width() - kPadding - side + 4,
                                                    (area.height() - side) / 2, side, side));
    }
}

QWidget *rowDivider(int indent, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(indent, 0, 0, 0);
    auto *line = new QFrame(holder);
    theme::setRole(line, "divider");
    line->setFixedHeight(1);
    row->addWidget(line);
    holder->setFixedHeight(1);
    return holder;
}

} // namespace wexa
