#pragma once

#include <QStyledItemDelegate>

namespace wexa
{

// Paints one conversation tile: avatar, title, preview, time and unread badge, a divider
// indented past the avatar, and the selected and hovered backgrounds.
class ConversationDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 76;
    static constexpr int kAvatarSize = 52;
    static constexpr int kPadding = 12;
    // Where the texts and the divider start.
    static constexpr int kTextLeft = kPadding + kAvatarSize + kPadding;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace wexa
