/*
 * Draws one account row of the console directly, without child widgets. paint() takes the whole
 * account from the model through UserRole and works from back to front: background, circle, title
 * with an optional badge, second line, arrow, divider. Text widths are measured as it goes,
 * because the badge and the status start where the text before them ends. Both text lines are
 * placed from the row's vertical centre.
 */
#include "admin_user_delegate.h"

#include "admin_texts.h"
#include "admin_user_model.h"
#include "ui/focus_ring.h"

#include "ui/theme.h"

#include <QPainter>

namespace wexa
{

namespace
{
const QColor kAdminBlue{0x4C, 0x8D, 0xFF};

// A small filled badge with white text; returns its width.
int paintBadge(QPainter &painter, int x, int centreY, const QString &text, const QColor &color,
               const QFont &font)
{
    QFont small = font;
    // Needs a font sized in points; pointSizeF() is -1 for one sized in pixels.
    small.setPointSizeF(font.pointSizeF() * 0.75);
    const QFontMetrics metrics(small);
    // The text is centred in the box, so the extra 10 px leave 5 on each side: a text of 36 px
    // gives a badge of 46.
    const int width = metrics.horizontalAdvance(text) + 10;
    const int height = metrics.height() + 2;
    const QRectF box(x, centreY - height / 2.0, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(box, 3, 3);
    painter.setFont(small);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
    return width;
}
} // namespace

QSize AdminUserDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), kRowHeight};
}

void AdminUserDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const auto user = index.data(AdminUserModel::UserRole).value<AdminUserDto>();
    const QRect row = option.rect;
    // The view uses the same painter for the next row, so the changed pen, brush, font and render
    // hint are undone by restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(row, Qt::white);
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(row, theme::kHoverRow);
    if ((option.state & QStyle::State_HasFocus) && FocusRing::shows(option.widget))
        paintFocusRing(*painter, QRectF(row).adjusted(1, 1, -1, -1), 4);

    // The circle with the number modulo 100.
    const QRectF circle(row.left() + 16, row.center().y() - 20, 40, 40);
    painter->setPen(Qt::NoPen);
    painter->setBrush(theme::kBrandGreen);
    painter->drawEllipse(circle);
    QFont font = option.font;
    painter->setFont(font);
    painter->setPen(Qt::white);
    // There is no zero padding: 1234 shows 34, 1205 shows 5.
    painter->drawText(circle, Qt::AlignCenter, QString::number(user.wexaNo % 100));

    // A margin of 16, the circle's 40 and a gap of 14 put the text 70 px from the row's left edge.
    const int left = row.left() + 16 + 40 + 14;
    const QFontMetrics metrics(font);
    const int top = row.center().y() - metrics.height() - 1;
    const QString title = QStringLiteral("Wexa号 %1").arg(user.wexaNo);
    QFont bold = font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(theme::kAppBarText);
    const QFontMetrics boldMetrics(bold);
    // drawText() with a point takes the baseline, hence the added ascent.
    painter->drawText(QPoint(left, top + boldMetrics.ascent()), title);
    const int badgeX = left + boldMetrics.horizontalAdvance(title) + 8;
    const int titleCentre = top + boldMetrics.height() / 2;
    // The founder is tested first, so an account that is also an administrator shows one badge.
    if (user.wexaNo == admin::kFounderWexaNo)
        paintBadge(*painter, badgeX, titleCentre, QStringLiteral("创始人"), theme::kBrandGreen,
                   font);
    else if (user.isAdmin())
        paintBadge(*painter, badgeX, titleCentre, QStringLiteral("管理员"), kAdminBlue, font);

    // The account, " · " and the status in its colour.
    QFont small = font;
    small.setPointSizeF(font.pointSizeF() * 0.9);
    painter->setFont(small);
    const QFontMetrics smallMetrics(small);
    const int secondBaseline = row.center().y() + 4 + smallMetrics.ascent();
    // The separator belongs to this string so that its measured width gives the start of the
    // status.
    const QString account =
        (user.account.isEmpty() ? QStringLiteral("—") : user.account) + QStringLiteral(" · ");
    painter->setPen(theme::kSecondaryText);
    painter->drawText(QPoint(left, secondBaseline), account);
    painter->setPen(admin::statusColor(user.status));
    painter->drawText(QPoint(left + smallMetrics.horizontalAdvance(account), secondBaseline),
                      admin::statusText(user.status));

    // The arrow.
    const int side = IconLoader::kChevronSide;
    IconLoader::chevron().paint(
        painter, QRect(row.right() - 20 - side / 2, row.center().y() - side / 2, side, side));

    // The divider, indented like the text.
    painter->setPen(QPen(theme::kDivider, 1));
    // bottom() is the last pixel row inside the rectangle; the added 0.5 centres the 1 px line on
    // it, which keeps it sharp under antialiasing.
    painter->drawLine(QPointF(left, row.bottom() + 0.5), QPointF(row.right(), row.bottom() + 0.5));
    painter->restore();
}

} // namespace wexa
