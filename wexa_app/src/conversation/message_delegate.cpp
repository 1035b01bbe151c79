/*
 * Measures and paints the rows of the message list: either a centred line, or an avatar with an
 * optional sender label, a quote, a body by message type and a read mark. geometry computes all
 * rectangles, and sizeHint, paint and updateEditorGeometry rely on it, so row height, drawing and
 * text selection agree. Painting lays out quotes and file names a second time, so a change of
 * font, padding or line limit has to be made in both places. Heights are cached in the model by
 * row and width.
 */
#include "message_delegate.h"

#include "conversation/bubble_media.h"
#include "conversation/bubble_rules.h"
#include "format.h"
#include "ui/avatar.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QTextEdit>
#include <QTextLayout>

#include <cmath>

namespace wexa
{

namespace
{
using bubble::InnerView;

const QColor kDarkText{0x19, 0x19, 0x19};
const QColor kGreyText = theme::kSecondaryText;
const QColor kQuoteBackground{0xE6, 0xE6, 0xE6};
const QColor kVideoBackground{0x2B, 0x2B, 0x2B};
const QColor kImageBackground{0xDD, 0xDD, 0xDD};
const QColor kReadGreen = theme::kGreenText;

constexpr int kRowPadding = 8;
constexpr int kLineHeight = 28;
constexpr int kBubbleLabelHeight = 18;
constexpr int kTextPadX = 12;
constexpr int kTextPadY = 8;
constexpr int kTimeHeight = 14;
constexpr int kMarkHeight = 18;
constexpr int kQuotePad = 6;
constexpr int kVoiceHeight = 54;
constexpr int kFileIcon = 40;
constexpr int kRadius = 6;

// Pixels instead of points, because the paddings and heights around the text are fixed in pixels
// too.
QFont bubblePixelFont(const QFont &base, int pixels)
{
    QFont font = base;
    font.setPixelSize(pixels);
    return font;
}

// Shared by measuring and drawing, so both break lines at the same places. A word longer than the
// line, such as a long URL, is broken inside.
QTextOption wrapOption()
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays text out in at most width; maxLines > 0 elides the last line kept.
struct LaidOut {
    // The widest line and the summed height, not the width that was offered, so bubbles shrink to
    // fit their text.
    QSize size;
    // The text of each line as it should be drawn, with the last one already elided if the limit
    // was reached.
    QStringList lines;
};

// Breaks the text with QTextLayout and records each line's text and extent. With maxLines 0 the
// text is never cut.
LaidOut layOut(const QString &text, const QFont &font, int width, int maxLines = 0)
{
    LaidOut result;
    QTextLayout layout(text, font);
    layout.setTextOption(wrapOption());
    layout.beginLayout();
    qreal height = 0;
    qreal widest = 0;
    const QFontMetricsF metrics(font);
    for (;;) {
        // An invalid line means that the text is used up.
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line's length is read, since it decides where the
        // line ends.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        QString part = text.mid(line.textStart(), line.textLength());
        // With maxLines 2 this is true once one line is stored: the second then takes all
        // remaining text and is elided to fit.
        if (maxLines > 0 && result.lines.size() == maxLines - 1) {
            // The last line takes the rest, elided.
            part = text.mid(line.textStart());
            // Forced breaks in the remainder become spaces, so that it stays on one line.
            part.replace(QChar::LineSeparator, QLatin1Char(' '));
            part = metrics.elidedText(part, Qt::ElideRight, width);
            result.lines.append(part);
            widest = std::max(widest, metrics.horizontalAdvance(part));
            height += line.height();
            break;
        }
        result.lines.append(part);
        widest = std::max(widest, line.naturalTextWidth());
        height += line.height();
    }
    layout.endLayout();
    // Rounded up: a width of 100.2 gives 101, while 100 could push the last word onto another line
    // when drawn.
    result.size = QSize(int(std::ceil(widest)), int(std::ceil(height)));
    return result;
}

QSize textSize(const QString &text, const QFont &font, int width)
{
    return layOut(text, font, width).size;
}

void drawWrapped(QPainter &painter, const QRect &rect, const QString &text)
{
    painter.drawText(QRectF(rect), text, wrapOption());
}

Icon fileGlyph(bubble::FileIcon icon)
{
    switch (icon) {
    case bubble::FileIcon::pdf:
        return Icon::FilePdf;
    case bubble::FileIcon::archive:
        return Icon::FileArchive;
    case bubble::FileIcon::document:
        return Icon::FileDocument;
    case bubble::FileIcon::table:
        return Icon::FileTable;
    case bubble::FileIcon::generic:
        break;
    }
    return Icon::File;
}

// The time label and status mark, right-aligned in rect (or left-aligned).
void paintTime(QPainter &painter, const QRect &rect, const db::Message &message, bool mine,
               const QColor &color, const QFont &base, Qt::Alignment align = Qt::AlignRight)
{
    const QFont font = bubblePixelFont(base, 11);
    const QString time = bubble::timeLabel(message);
    const bubble::StatusMark mark = bubble::statusMarkOf(message, mine);
    const int timeWidth = QFontMetrics(font).horizontalAdvance(time);
    // A 4 pixel gap plus a 12 pixel icon. timeWidth below adds the same 16 and the same font size,
    // so the bubble is wide enough for what is drawn here.
    const int markWidth = mark == bubble::StatusMark::none ? 0 : 16;
    const int total = timeWidth + markWidth;
    // QRect::right() is the last pixel inside, hence the + 1. In a rect from 0 with width 100 and
    // a total of 46, the label starts at 99 + 1 - 46 = 54.
    int x = align & Qt::AlignLeft ? rect.left() : rect.right() + 1 - total;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(x, rect.top(), timeWidth, rect.height()), Qt::AlignVCenter, time);
    x += timeWidth + 4;
    const QRectF icon(x, rect.center().y() - 5.5, 12, 12);
    if (mark == bubble::StatusMark::pending)
        IconLoader::paint(painter, Icon::Clock, icon, color);
    else if (mark == bubble::StatusMark::failed)
        IconLoader::paintMark(painter, Icon::Error, icon, theme::kError, Qt::white);
}

int timeWidth(const db::Message &message, bool mine, const QFont &base)
{
    const int mark = bubble::statusMarkOf(message, mine) == bubble::StatusMark::none ? 0 : 16;
    return QFontMetrics(bubblePixelFont(base, 11)).horizontalAdvance(bubble::timeLabel(message)) +
           mark;
}
} // namespace

// Both references are kept, so the model and the media must outlive the delegate.
MessageDelegate::MessageDelegate(const MessageListModel &model, BubbleMedia &media, QObject *parent)
    : QStyledItemDelegate(parent), _model(model), _media(media)
{
}

// Two thirds of the view at most, and never more than the column between the avatar margins. A 600
// pixel view gives 396 if the column allows it. The floor of 80 keeps very narrow windows from
// producing a zero or negative width.
int MessageDelegate::textBubbleMaxWidth(int viewportWidth)
{
    const int column = viewportWidth - 2 * (kSide + kAvatarSize + kGap);
    return std::max(80, std::min(int(viewportWidth * 0.66), column));
}

// QTextLayout does not start a new line at '\n' but does at the line separator, so measuring and
// painting both need this form of the text.
QString MessageDelegate::bubbleText(const db::Message &message)
{
    QString text = textOf(message.content);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Works from the top down with y as the next free position. Only the left edge, top and width of
// rect are read, which is why sizeHint can pass a rect of zero height.
BubbleGeometry MessageDelegate::geometry(int row, const QRect &rect, const QFont &font) const
{
    const MessageListModel::RowInfo info = _model.infoAt(row);
    const db::Message &m = _model.messageAt(row);
    BubbleGeometry g;
    // A line row has no avatar or bubble, so only line and height are filled in.
    if (info.line) {
        const QFont small = bubblePixelFont(font, 12);
        const QSize size = textSize(info.lineText, small, rect.width() - 80);
        // Text 16 high gives a row of max(28, 28) = 28 and a box of 24 starting 2 below the top.
        const int height = std::max(kLineHeight, size.height() + 12);
        g.line = QRect(rect.left() + (rect.width() - size.width()) / 2 - 8,
                       rect.top() + (height - size.height() - 8) / 2, size.width() + 16,
                       size.height() + 8);
        g.height = height;
        return g;
    }
    const int width = rect.width();
    const int columnMax = std::max(80, width - 2 * (kSide + kAvatarSize + kGap));
    int y = rect.top() + kRowPadding / 2 + 4;
    // The + 1 makes up for the inclusive right edge, so both avatars keep the same distance from
    // their side.
    g.avatar = info.mine
                   ? QRect(rect.right() - kSide - kAvatarSize + 1, y, kAvatarSize, kAvatarSize)
                   : QRect(rect.left() + kSide, y, kAvatarSize, kAvatarSize);
    const int columnLeft = rect.left() + kSide + kAvatarSize + kGap;
    const int columnRight = rect.right() - kSide - kAvatarSize - kGap; // inclusive
    // Aligns a block to the sender's side at the current y. y is captured by reference, so it must
    // be moved on after each block or the next one would cover it.
    const auto place = [&](int w, int h) {
        return info.mine ? QRect(columnRight + 1 - w, y, w, h) : QRect(columnLeft, y, w, h);
    };
    if (info.senderLabel) {
        g.label = place(columnMax, kBubbleLabelHeight - 2);
        y += kBubbleLabelHeight;
    }
    if (info.quoteText) {
        const QFont quoteFont = bubblePixelFont(font, 12);
        // Leaves room for the padding on both sides and 4 pixels for the green bar, 16 in all.
        // paint takes off the same amount.
        const int inner = std::min(kQuoteMaxWidth, columnMax) - 2 * kQuotePad - 4;
        const LaidOut text = layOut(*info.quoteText, quoteFont, inner, 2);
        g.quote = place(text.size.width() + 2 * kQuotePad + 4, text.size.height() + 2 * kQuotePad);
        y += g.quote.height() + 4;
    }
    const bubble::ContentValues values = bubble::contentValuesOf(m.content);
    switch (bubble::innerViewOf(m.type)) {
    case InnerView::text: {
        const QFont textFont = bubblePixelFont(font, kTextPixels);
        const int maxWidth = std::min(textBubbleMaxWidth(width), columnMax);
        const QSize size = textSize(bubbleText(m), textFont, maxWidth - 2 * kTextPadX);
        // At least as wide as the time label with its mark, or a one-word message would cut them
        // off.
        const int inner = std::max(size.width(), timeWidth(m, info.mine, font));
        g.body = place(inner + 2 * kTextPadX, size.height() + 2 * kTextPadY + kTimeHeight);
        // The text alone, without padding or time. The selection editor is placed on this
        // rectangle.
        g.text = QRect(g.body.left() + kTextPadX, g.body.top() + kTextPadY, inner, size.height());
        break;
    }
    case InnerView::image:
        // A fixed square, so a picture that finishes loading leaves the row height as it was.
        g.body = place(BubbleMedia::kImageSide, BubbleMedia::kImageSide);
        break;
    case InnerView::voice:
        g.body = place(std::min(bubble::voiceWidth(values.durationMs), columnMax), kVoiceHeight);
        break;
    case InnerView::video:
        g.body = place(kVideoWidth, kVideoHeight);
        break;
    case InnerView::file: {
        const QFont nameFont = bubblePixelFont(font, 14);
        // The three gaps of 12 lie left of the icon, between icon and name, and right of the name.
        const int textWidth = kFileWidth - kFileIcon - 3 * 12;
        const LaidOut name = layOut(bubble::fileNameText(values), nameFont, textWidth, 2);
        // The 20 is for the line with the file size. A name 18 high gives max(40, 38) = 40 and a
        // card of 12 + 40 + 6 + 14 + 8 = 80; a name 36 high gives 56 and a card of 96.
        const int content = std::max(kFileIcon, name.size.height() + 20);
        g.body = place(kFileWidth, 12 + content + 6 + kTimeHeight + 8);
        break;
    }
    }
    y = g.body.bottom() + 1;
    if (info.readMark) {
        g.mark = place(60, kMarkHeight);
        g.mark.translate(0, 2);
        y = g.mark.bottom() + 1;
    }
    // A row is never shorter than its avatar, even when the bubble is lower than that.
    const int bottom = std::max(y, g.avatar.bottom() + 1);
    g.height = bottom - rect.top() + kRowPadding / 2 + 4;
    return g;
}

QSize MessageDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view may ask before it has laid out the row; the widget's width stands in then, and 400
    // without a widget.
    const int width = option.rect.width() > 0 ? option.rect.width()
                                              : (option.widget ? option.widget->width() : 400);
    // Laying out text is the costly part, so a known height is reused. The width is part of the
    // lookup, because a resized view wraps differently.
    if (const auto cached = _model.cachedHeight(index.row(), width))
        return {width, *cached};
    const int height = geometry(index.row(), QRect(0, 0, width, 0), option.font).height;
    _model.cacheHeight(index.row(), width, height);
    return {width, height};
}

void MessageDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const int row = index.row();
    const MessageListModel::RowInfo info = _model.infoAt(row);
    // Computed anew for the real position of the row, as the cache holds only the height.
    const BubbleGeometry g = geometry(row, option.rect, option.font);
    // Each way out of this method must restore the painter, the early return for line rows
    // included, since the view goes on using it for other rows.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    if (info.line) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 18));
        painter->drawRoundedRect(g.line, 4, 4);
        painter->setFont(bubblePixelFont(option.font, 12));
        painter->setPen(kGreyText);
        // Takes back the 16 and 8 pixels that geometry added around the text.
        drawWrapped(*painter, g.line.adjusted(8, 4, -8, -4), info.lineText);
        painter->restore();
        return;
    }
    paintLetterAvatar(*painter, g.avatar, avatarColor(info.avatarName),
                      miniAvatarLetter(info.avatarName), 16);
    if (info.senderLabel) {
        const QFont labelFont = bubblePixelFont(option.font, 12);
        painter->setFont(labelFont);
        painter->setPen(kGreyText);
        painter->drawText(
            g.label, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(labelFont).elidedText(*info.senderLabel, Qt::ElideRight, g.label.width()));
    }
    if (info.quoteText) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(kQuoteBackground);
        painter->drawRoundedRect(g.quote, 4, 4);
        painter->setBrush(theme::kBrandGreen);
        // The bar is 3 pixels wide and the text starts 10 from the left edge, so they do not
        // touch.
        painter->drawRect(QRect(g.quote.left(), g.quote.top() + 3, 3, g.quote.height() - 6));
        const QFont quoteFont = bubblePixelFont(option.font, 12);
        painter->setFont(quoteFont);
        painter->setPen(QColor(0x66, 0x66, 0x66));
        // Laid out again because BubbleGeometry carries only the box. Its width without padding is
        // that of the widest measured line, rounded up.
        const LaidOut text =
            layOut(*info.quoteText, quoteFont, g.quote.width() - 2 * kQuotePad - 4, 2);
        const int lineHeight = QFontMetrics(quoteFont).lineSpacing();
        for (int i = 0; i < text.lines.size(); ++i) {
            painter->drawText(QRect(g.quote.left() + kQuotePad + 4,
                                    g.quote.top() + kQuotePad + i * lineHeight,
                                    g.quote.width() - 2 * kQuotePad - 4, lineHeight),
                              Qt::AlignLeft | Qt::AlignVCenter, text.lines[i]);
        }
    }
    _paintBody(*painter, row, info, g, option.font);
    if (info.readMark) {
        painter->setFont(bubblePixelFont(option.font, 12));
        // readMark decides whether the mark appears at all, read only which of the two words and
        // colours it has.
        painter->setPen(info.read ? kReadGreen : kGreyText);
        painter->drawText(g.mark, (info.mine ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                          info.read ? QStringLiteral("已读") : QStringLiteral("未读"));
    }
    painter->restore();
}

void MessageDelegate::_paintBody(QPainter &painter, int row, const MessageListModel::RowInfo &info,
                                 const BubbleGeometry &g, const QFont &font) const
{
    const db::Message &m = _model.messageAt(row);
    const bubble::ContentValues values = bubble::contentValuesOf(m.content);
    const QColor bubbleColor = info.mine ? theme::kBrandGreen : QColor(Qt::white);
    const QColor textColor = info.mine ? QColor(Qt::white) : kDarkText;
    // Dark green on the own bubble's green (5:1); white would read at 2.4:1 there.
    const QColor timeColor = info.mine ? QColor(0x01, 0x40, 0x1F) : kGreyText;
    const QRect body = g.body;
    // The time ends 6 pixels above the lower edge. A text 20 high makes a body of 20 + 16 + 14 =
    // 50, so the time starts at 30, just below the text that ends at 28.
    const int timeTop = body.bottom() + 1 - kTimeHeight - 6;
    switch (bubble::innerViewOf(m.type)) {
    case InnerView::text: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(bubbleColor);
        painter.drawRoundedRect(body, kRadius, kRadius);
        painter.setFont(bubblePixelFont(font, kTextPixels));
        painter.setPen(textColor);
        drawWrapped(painter, g.text, bubbleText(m));
        paintTime(
            painter,
            QRect(body.left() + kTextPadX, timeTop, body.width() - 2 * kTextPadX, kTimeHeight), m,
            info.mine, timeColor, font);
        break;
    }
    case InnerView::image: {
        QPainterPath clip;
        clip.addRoundedRect(body, kRadius, kRadius);
        // A save of its own, so that the rounded clip ends with the picture and does not cut off
        // the read mark painted later.
        painter.save();
        painter.setClipPath(clip);
        painter.fillRect(body, kImageBackground);
        QPixmap preview;
        // preview is drawn only in the ready state. In the other two the grey background stays
        // visible behind the symbol.
        switch (_media.image(values.fileId, &preview)) {
        case BubbleMedia::ImageState::ready:
            // Stretched to the square body whatever size the pixmap has.
            painter.drawPixmap(body, preview);
            break;
        case BubbleMedia::ImageState::loading: {
            painter.setPen(QPen(kGreyText, 2.5, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            // Qt counts angles in sixteenths of a degree: the arc starts at the top and covers
            // three quarters of the circle.
            painter.drawArc(QRect(body.center() - QPoint(11, 11), QSize(22, 22)), 90 * 16,
                            270 * 16);
            break;
        }
        case BubbleMedia::ImageState::failed:
            IconLoader::paint(painter, Icon::BrokenImage,
                              QRectF(body.center() - QPoint(20, 20), QSizeF(40, 40)), kGreyText);
            break;
        }
        // A dark translucent strip keeps the white time readable on bright pictures. It is filled
        // inside the clip, so the lower corners stay round.
        const QRect band(body.left(), body.bottom() + 1 - 24, body.width(), 24);
        painter.fillRect(band, QColor(0, 0, 0, 110));
        paintTime(painter, band.adjusted(8, 0, -8, 0), m, info.mine, Qt::white, font,
                  Qt::AlignLeft);
        painter.restore();
        break;
    }
    case InnerView::voice: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(bubbleColor);
        painter.drawRoundedRect(body, kRadius, kRadius);
        // Looked up by the same client id that a tap hands to the voice player, so the bubble
        // shows the state of its own note.
        const BubbleMedia::VoiceState state = _media.voice(m.clientMsgId);
        const QRectF play(body.left() + 10, body.top() + 9, 18, 18);
        if (state == BubbleMedia::VoiceState::loading) {
            painter.setPen(QPen(textColor, 2, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            painter.drawArc(play.adjusted(2, 2, -2, -2), 90 * 16, 270 * 16);
        } else {
            IconLoader::paint(painter,
                              state == BubbleMedia::VoiceState::playing ? Icon::Pause : Icon::Play,
                              play, textColor, IconStyle::filled);
        }
        IconLoader::paint(painter, Icon::Speaker, QRectF(body.left() + 32, body.top() + 9, 18, 18),
                          textColor);
        painter.setFont(bubblePixelFont(font, 14));
        painter.setPen(textColor);
        // Starts after the speaker, which ends at 32 + 18 = 50, and stops 8 pixels before the
        // right edge.
        painter.drawText(QRect(body.left() + 54, body.top() + 6, body.width() - 62, 24),
                         Qt::AlignRight | Qt::AlignVCenter, bubble::voiceLabel(values.durationMs));
        paintTime(painter, QRect(body.left() + 10, timeTop, body.width() - 20, kTimeHeight), m,
                  info.mine, timeColor, font);
        break;
    }
    case InnerView::video: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kVideoBackground);
        painter.drawRoundedRect(body, kRadius, kRadius);
        painter.setBrush(QColor(255, 255, 255, 60));
        // Raised 6 pixels above the middle to leave room for the strip with time and length.
        painter.drawEllipse(QPointF(body.center()) + QPointF(0.5, -6), 24, 24);
        IconLoader::paint(painter, Icon::Play,
                          QRectF(QPointF(body.center()) + QPointF(-12, -18), QSizeF(26, 26)),
                          Qt::white, IconStyle::filled);
        // Shared by the time on the left and the length on the right; it ends 4 pixels above the
        // lower edge.
        const QRect band(body.left() + 8, body.bottom() + 1 - 22, body.width() - 16, 18);
        paintTime(painter, band, m, info.mine, QColor(255, 255, 255, 220), font, Qt::AlignLeft);
        const QString length = bubble::videoLabel(values.durationMs);
        if (!length.isEmpty()) {
            painter.setFont(bubblePixelFont(font, 12));
            painter.setPen(Qt::white);
            painter.drawText(band, Qt::AlignRight | Qt::AlignVCenter, length);
        }
        break;
    }
    case InnerView::file: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(body, kRadius, kRadius);
        if (info.mine) {
            // Own files keep the white card but carry the brand colour on their edge.
            painter.setBrush(theme::kBrandGreen);
            // Covers the last three pixels of the card and stays 6 away from top and bottom, which
            // is the corner radius, so it does not stick out of the rounding.
            painter.drawRect(QRect(body.right() - 2, body.top() + 6, 3, body.height() - 12));
        }
        const QRect icon(body.left() + 12, body.top() + 12, kFileIcon, kFileIcon);
        IconLoader::paint(painter, fileGlyph(bubble::fileIconOf(bubble::fileNameText(values))),
                          icon, QColor(0x57, 0x6B, 0x95));
        const QFont nameFont = bubblePixelFont(font, 14);
        const int textLeft = icon.right() + 1 + 12;
        const int textWidth = body.right() - 12 - textLeft;
        const LaidOut name = layOut(bubble::fileNameText(values), nameFont, textWidth, 2);
        painter.setFont(nameFont);
        painter.setPen(kDarkText);
        const int lineHeight = QFontMetrics(nameFont).lineSpacing();
        for (int i = 0; i < name.lines.size(); ++i)
            painter.drawText(
                QRect(textLeft, body.top() + 10 + i * lineHeight, textWidth, lineHeight),
                Qt::AlignLeft | Qt::AlignVCenter, name.lines[i]);
        painter.setFont(bubblePixelFont(font, 12));
        painter.setPen(kGreyText);
        // Placed by the measured height of the name, so it moves down when the name takes two
        // lines.
        painter.drawText(QRect(textLeft, body.top() + 12 + name.size.height(), textWidth, 18),
                         Qt::AlignLeft | Qt::AlignVCenter, bubble::fileSizeText(values.size));
        // Grey for both sides, because the card is white even for own files.
        paintTime(painter, QRect(body.left() + 12, timeTop, body.width() - 24, kTimeHeight), m,
                  info.mine, kGreyText, font);
        break;
    }
    }
}

// Makes a read-only, see-through text field to lie over the painted bubble, so that part of a
// message can be selected. Font, wrapping and colours must match _paintBody, or the text would
// jump when the editor opens.
QWidget *MessageDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                       const QModelIndex &index) const
{
    const db::Message &m = _model.messageAt(index.row());
    const bool mine = _model.isMine(m);
    auto *editor = new QTextEdit(parent);
    editor->setObjectName(QStringLiteral("conversation-text-selection"));
    editor->setReadOnly(true);
    editor->setFrameShape(QFrame::NoFrame);
    // A scroll bar would take away width and change the line breaks.
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The default margin of a text document would shift the text away from the painted one.
    editor->document()->setDocumentMargin(0);
    editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Leaves a right click to the parent widget instead of opening the text field's own menu.
    editor->setContextMenuPolicy(Qt::NoContextMenu);
    QFont font = editor->font();
    font.setPixelSize(kTextPixels);
    editor->setFont(font);
    QPalette palette = editor->palette();
    // Lets the painted bubble show through behind the text.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, mine ? QColor(Qt::white) : kDarkText);
    // The selection colour depends on the side, since own text is white on green and the other
    // side's is dark on white.
    palette.setColor(QPalette::Highlight,
                     mine ? QColor(0x03, 0x7A, 0x3C) : QColor(0xB3, 0xD7, 0xFF));
    palette.setColor(QPalette::HighlightedText, mine ? QColor(Qt::white) : kDarkText);
    editor->setPalette(palette);
    editor->setStyleSheet(QStringLiteral("background: transparent;"));
    return editor;
}

void MessageDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The cast relies on createEditor, which makes nothing but a QTextEdit.
    auto *text = static_cast<QTextEdit *>(editor);
    // The plain text with its '\n' goes in here, not bubbleText: the document breaks at them by
    // itself, and copied text keeps ordinary line ends.
    text->setPlainText(textOf(_model.messageAt(index.row()).content));
}

void MessageDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    // Taken from the same calculation as the painting, so the field follows the bubble when the
    // row moves or the view is resized.
    const BubbleGeometry g = geometry(index.row(), option.rect, option.font);
    // A little wider than the painted text: the document wraps exactly as the painter did.
    editor->setGeometry(g.text.adjusted(0, 0, 2, 0));
}

} // namespace wexa
