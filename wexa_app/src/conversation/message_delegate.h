#pragma once

#include "conversation/message_list_model.h"

#include <QRect>
#include <QStyledItemDelegate>

namespace wexa
{

class BubbleMedia;

// Where the parts of one painted row lie, relative to the view's viewport.
struct BubbleGeometry {
    int height = 0;
    // A centred grey line (system text, recalled message); empty for bubbles.
    QRect line;
    QRect avatar;
    QRect label;
    QRect quote;
    // The inner view: text, image, voice, video or file box.
    QRect body;
    // The text inside a text bubble.
    QRect text;
    QRect mark;
};

// Paints the message rows: the grey lines and the bubbles with their inner views, avatars,
// sender labels, quote boxes, time labels, status and read marks. No widget per message.
class MessageDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 36;
    static constexpr int kSide = 12;
    static constexpr int kGap = 8;
    static constexpr int kQuoteMaxWidth = 260;
    static constexpr int kVideoWidth = 200;
    static constexpr int kVideoHeight = 128;
    static constexpr int kFileWidth = 240;
    static constexpr int kTextPixels = 15;

    MessageDelegate(const MessageListModel &model, BubbleMedia &media, QObject *parent = nullptr);

    // rect: the row's rectangle (its width is the viewport's).
    BubbleGeometry geometry(int row, const QRect &rect, const QFont &font) const;
    // The maximum width of a text bubble in a viewport of that width.
    static int textBubbleMaxWidth(int viewportWidth);
    // The text a text bubble shows with line breaks the painter understands.
    static QString bubbleText(const db::Message &message);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // A read-only, selectable copy of a text bubble's text laid over it.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    void _paintBody(QPainter &painter, int row, const MessageListModel::RowInfo &info,
                    const BubbleGeometry &g, const QFont &font) const;

    const MessageListModel &_model;
    BubbleMedia &_media;
};

} // namespace wexa
