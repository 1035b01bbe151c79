#pragma once

#include <QStyledItemDelegate>

namespace wexa
{

// Paints a console row: a green circle with the Wexa号 modulo 100, "Wexa号 N" with the founder
// or administrator badge, the account and the coloured status, an arrow, a thin divider.
class AdminUserDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace wexa
