/*
 * Paints a conversation row by hand: avatar on the left, time and unread badge on the right, title
 * and preview between them. The right column is measured first, because the two middle texts get
 * only the width it leaves. The values are read from the model's roles at each paint, while the
 * vertical offsets are fixed and rely on the constant row height.
 */
#include "conversation_delegate.h"

#include "ui/focus_ring.h"

#include "chat/conversation_list_model.h"
#include "ui/avatar.h"
#include "ui/theme.h"
#include "ui/time_format.h"

#include <QPainter>

namespace wexa
{

namespace
{
const QColor kTitleText{0x19, 0x19, 0x19};
// The theme's readable grey (at least 4.5:1 on the white and the selected rows).
const QColor kPreviewText = theme::kSecondaryText;
const QColor kTimeText = theme::kSecondaryText;

QFont pixelFont(const QFont &base, int pixels)
{
    // Sized in pixels, not points, so the text keeps fitting the fixed pixel boxes in paint.
    QFont font = base;
    font.setPixelSize(pixels);
    return font;
}
} // namespace

QSize ConversationDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), kRowHeight};
}

void ConversationDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    using Model = ConversationListModel;
    const QRect r = option.rect;
    // The view uses the same painter for other rows, so pen, brush, font and hints must be put
    // back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    QColor background = Qt::white;
    // Selection wins over hover, so a selected row keeps its colour under the mouse.
    if (option.state & QStyle::State_Selected)
        background = theme::kSelectedRow;
    else if (option.state & QStyle::State_MouseOver)
        background = theme::kHoverRow;
    painter->fillRect(r, background);

    const QRectF avatar(r.left() + kPadding, r.top() + kPadding, kAvatarSize, kAvatarSize);
    const QString title = index.data(Model::TitleRole).toString();
    paintConversationAvatar(*painter, avatar, index.data(Model::IdRole).toString(), title,
                            index.data(Model::GroupRole).toBool());

    const int right = r.right() - kPadding;
    const int left = r.left() + kTextLeft;

    // Right column: time on top, badge below it.
    const QFont timeFont = pixelFont(option.font, 12);
    const QString time = convTime(index.data(Model::LastAtRole).toLongLong());
    const QFontMetrics timeMetrics(timeFont);
    // Zero stands for no time and later gives the title the whole width, gap included.
    const int timeWidth = time.isEmpty() ? 0 : timeMetrics.horizontalAdvance(time);
    if (!time.isEmpty()) {
        painter->setFont(timeFont);
        painter->setPen(kTimeText);
        painter->drawText(QRect(right - timeWidth, r.top() + 14, timeWidth, 20),
                          Qt::AlignRight | Qt::AlignVCenter, time);
    }

    const int unread = index.data(Model::UnreadRole).toInt();
    int badgeWidth = 0;
    if (unread > 0) {
        const QFont badgeFont = pixelFont(option.font, 11);
        const QString count = QString::number(unread);
        const int textWidth = QFontMetrics(badgeFont).horizontalAdvance(count);
        const int height = 18;
        // At least as wide as it is high, so a short number sits in a circle: a 6 pixel text gives
        // 18, a 20 pixel one gives a pill of 30.
        badgeWidth = qMax(height, textWidth + 10);
        const QRectF badge(right - badgeWidth, r.top() + 42, badgeWidth, height);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::kBadge);
        painter->drawRoundedRect(badge, height / 2.0, height / 2.0);
        painter->setFont(badgeFont);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, count);
    }

    // Middle: title and preview, one line each, elided.
    const QFont titleFont = pixelFont(option.font, 16);
    // With 300 pixels between the edges and a 40 pixel time, the title gets 252. The lower bound
    // of 0 covers rows too narrow for both.
    const int titleWidth = qMax(0, right - left - (timeWidth ? timeWidth + 8 : 0));
    painter->setFont(titleFont);
    painter->setPen(kTitleText);
    painter->drawText(QRect(left, r.top() + 12, titleWidth, 24), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, titleWidth));

    const QFont previewFont = pixelFont(option.font, 13);
    QString preview = index.data(Model::PreviewRole).toString();
    if (preview.isEmpty())
        preview = QStringLiteral("暂无消息");
    // A preview is one line even when the message had several.
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The preview shares its line with the badge, not the time, so only the badge shortens it.
    const int previewWidth = qMax(0, right - left - (badgeWidth ? badgeWidth + 8 : 0));
    painter->setFont(previewFont);
    painter->setPen(kPreviewText);
    painter->drawText(QRect(left, r.top() + 40, previewWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(previewFont).elidedText(preview, Qt::ElideRight, previewWidth));

    // Thin divider under the texts, not under the avatar.
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Antialiasing is off here so that the one pixel line stays sharp instead of blurring across
    // two pixel rows.
    painter->setPen(theme::kDivider);
    painter->drawLine(left, r.bottom(), r.right(), r.bottom());
    // Drawn last so that nothing covers the ring, and inset by a pixel to keep it within the row.
    if ((option.state & QStyle::State_HasFocus) && FocusRing::shows(option.widget))
        paintFocusRing(*painter, QRectF(r).adjusted(1, 1, -1, -1), 4);
    painter->restore();
}

} // namespace wexa
