/*
 * Shows a list of rows of several kinds that a delegate paints, without a widget per row.
 * setRows() hands the model a complete new list, and the model reports either a reset or just the
 * rows that changed. The delegate reads each RowItem straight from the model, both for its height
 * and for its painting. The view turns clicks, Enter and context menu requests on entry rows into
 * signals that carry the row number, and setRowWidget() lays a real widget over a single row.
 */
#include "row_list.h"

#include "focus_ring.h"

#include "avatar.h"
#include "long_press.h"
#include "theme.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

namespace wexa
{

namespace
{
constexpr int kListRowPadding = 16;
constexpr int kAvatarSize = 40;
constexpr int kHintHeight = 44;
const QColor kHeaderBand{0xF2, 0xF2, 0xF2};
const QColor kMark{0x07, 0xC1, 0x60};
const QColor kBadgeBack{0xFF, 0xF3, 0xC4};
const QColor kBadgeText{0x7A, 0x52, 0x00};

// Draws one line of text elided to width with the marked ranges in the brand green.
void drawMarked(QPainter &p, const QRectF &rect, const QString &text, const QFont &font,
                const QColor &color, const QList<TextRange> &marks)
{
    const QFontMetricsF metrics(font);
    QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    QTextLayout layout(shown, font);
    QList<QTextLayout::FormatRange> formats;
    for (const TextRange &mark : marks) {
        // Marks count positions in the full text, but eliding may have shortened it. With 10
        // characters shown, a mark at 8 of length 5 is cut to 2, and a mark at 10 is dropped.
        if (mark.start >= shown.size() || mark.length <= 0)
            continue;
        QTextLayout::FormatRange range;
        range.start = mark.start;
        range.length = std::min<int>(mark.length, static_cast<int>(shown.size()) - mark.start);
        range.format.setForeground(kMark);
        range.format.setFontWeight(QFont::Bold);
        formats.append(range);
    }
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(rect.width());
    layout.endLayout();
    // The pen colours the unmarked text; the formats set above override it inside the marks.
    p.setPen(color);
    layout.draw(&p, QPointF(rect.left(), rect.top() + (rect.height() - line.height()) / 2));
}

// Returns the characters that fit into width and stores the trimmed remainder in second. Advances
// are added character by character, so the break can fall inside a word. With a width of 50 and
// characters 12 wide, four fit (48) and the fifth begins the second line. A line break ends the
// first line early.
QString twoLines(const QString &text, const QFont &font, qreal width, QString *second)
{
    // Breaks at the width; the second line takes the rest, elided later.
    const QFontMetricsF metrics(font);
    int fit = 0;
    qreal used = 0;
    while (fit < text.size()) {
        const qreal w = metrics.horizontalAdvance(text.at(fit));
        if (used + w > width || text.at(fit) == QLatin1Char('\n'))
            break;
        used += w;
        ++fit;
    }
    *second = text.mid(fit).trimmed();
    return text.left(fit);
}

// Holds a widget at the right end of a row; the mask lets clicks beside it reach the row.
class RowWidgetHolder : public QWidget
{
public:
    explicit RowWidgetHolder(QWidget *child) : _child(child)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, kListRowPadding, 0);
        // The stretch takes the spare width and pushes the child to the right end.
        layout->addStretch(1);
        layout->addWidget(child, 0, Qt::AlignVCenter);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        layout()->activate();
        // The mask is cut from the child's geometry, so the layout must have placed the child
        // before this line.
        setMask(QRegion(_child->geometry()));
    }

private:
    QWidget *_child;
};

// Converts marks from positions in a whole text to positions in the part that begins at offset.
// With offset 10, a mark at 8 of length 5 ends at 3 in the new count and becomes start 0, length
// 3. A mark that ends at or before the offset is left out.
QList<TextRange> shifted(const QList<TextRange> &marks, int offset)
{
    QList<TextRange> out;
    for (TextRange m : marks) {
        const int end = m.start + m.length - offset;
        m.start = std::max(0, m.start - offset);
        m.length = end - m.start;
        if (m.length > 0)
            out.append(m);
    }
    return out;
}
} // namespace

RowItem RowItem::header(const QString &text)
{
    RowItem item;
    item.kind = Kind::Header;
    item.title = text;
    return item;
}

RowItem RowItem::hint(const QString &text)
{
    RowItem item;
    item.kind = Kind::Hint;
    item.title = text;
    return item;
}

RowItem RowItem::error(const QString &text)
{
    RowItem item;
    item.kind = Kind::Error;
    item.title = text;
    return item;
}

RowItem RowItem::blank(int height)
{
    RowItem item;
    item.kind = Kind::Blank;
    item.height = height;
    return item;
}

// Compares the new rows with the old ones by position. If the count, kinds and keys agree, only
// rows with other content are reported, so the view keeps its selection, scroll position and row
// widgets. Otherwise the model resets and the view loses them. Keys a, b turning into b, a
// therefore cause a reset, while a new subtitle under the same key does not.
void RowListModel::setRows(QList<RowItem> rows)
{
    bool sameShape = rows.size() == _rows.size();
    for (qsizetype i = 0; sameShape && i < rows.size(); ++i)
        sameShape = rows[i].kind == _rows[i].kind && rows[i].key == _rows[i].key;
    if (!sameShape) {
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == _rows[i])
            continue;
        _rows[i] = rows[i];
        Q_EMIT dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
    }
}

// Searches from the top, so the first of several entries with the same key wins. Rows of other
// kinds are passed over even if their key matches; -1 means that no entry has it.
int RowListModel::rowOf(const QString &key) const
{
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        if (_rows[i].kind == RowItem::Kind::Entry && _rows[i].key == key)
            return static_cast<int>(i);
    }
    return -1;
}

// Rows have no children, which a flat model must state by returning 0 for a valid parent.
int RowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const RowItem &item = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // Everything the row paints, its badge and its trailing text (a presence) included.
        QStringList parts{item.title};
        for (const QString &part : {item.badge, item.subtitle, item.trailing}) {
            if (!part.isEmpty())
                parts.append(part);
        }
        // The presence dot is only a colour, so it is put into words here, unless a trailing text
        // is already there to be read.
        if (item.online && item.trailing.isEmpty())
            parts.append(*item.online ? QStringLiteral("在线") : QStringLiteral("离线"));
        return parts.join(QStringLiteral("，"));
    }
    case KeyRole:
        return item.key;
    default:
        return {};
    }
}

// Without these flags the view neither selects headers, hints, errors and blanks nor stops at them
// on keyboard moves.
Qt::ItemFlags RowListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || _rows.at(index.row()).kind != RowItem::Kind::Entry)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// The index must come directly from a RowListModel; behind a proxy model the cast would give null.
// paint() relies on the same.
QSize RowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const RowListModel *>(index.model());
    const RowItem &item = model->at(index.row());
    int height = kEntryHeight;
    switch (item.kind) {
    case RowItem::Kind::Header:
        height = kHeaderHeight;
        break;
    case RowItem::Kind::Hint:
    case RowItem::Kind::Error:
        height = kHintHeight;
        break;
    case RowItem::Kind::Blank:
        height = item.height;
        break;
    case RowItem::Kind::Entry:
        // One extra line is the most that is added, as paint() draws no more than two subtitle
        // lines.
        height = item.subtitleLines > 1 ? kEntryHeight + 18 : kEntryHeight;
        break;
    }
    // A positive height set on the item overrides the default of its kind.
    if (item.height > 0)
        height = item.height;
    return QSize(option.rect.width(), height);
}

// An entry is filled from its edges inwards: the avatar moves left, the trailing text moves right,
// and title and subtitle share what remains between them. Those steps must therefore come before
// width is computed.
void RowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const
{
    const auto *model = qobject_cast<const RowListModel *>(index.model());
    const RowItem &item = model->at(index.row());
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QFont body = option.font;
    QFont small = body;
    // This needs a font sized in points, since pointSizeF() gives -1 for one sized in pixels.
    small.setPointSizeF(body.pointSizeF() * 0.86);

    switch (item.kind) {
    case RowItem::Kind::Header: {
        p->fillRect(r, kHeaderBand);
        p->setFont(small);
        p->setPen(theme::kSecondaryText);
        p->drawText(r.adjusted(kListRowPadding, 0, -kListRowPadding, 0),
                    Qt::AlignVCenter | Qt::AlignLeft, item.title);
        break;
    }
    case RowItem::Kind::Hint:
    case RowItem::Kind::Error: {
        p->fillRect(r, Qt::white);
        p->setFont(body);
        p->setPen(item.kind == RowItem::Kind::Error ? theme::kError : theme::kSecondaryText);
        p->drawText(r.adjusted(kListRowPadding, 0, -kListRowPadding, 0),
                    Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextWordWrap, item.title);
        break;
    }
    case RowItem::Kind::Blank:
        break;
    case RowItem::Kind::Entry: {
        QColor back = Qt::white;
        // Selection is tested before hover, so the pointer does not change the colour of a
        // selected row.
        if (option.state & QStyle::State_Selected)
            back = theme::kSelectedRow;
        else if (option.state & QStyle::State_MouseOver)
            back = theme::kHoverRow;
        p->fillRect(r, back);
        int left = r.left() + kListRowPadding;
        if (item.avatar != RowItem::Avatar::None) {
            const QRectF box(left, r.top() + (r.height() - kAvatarSize) / 2.0, kAvatarSize,
                             kAvatarSize);
            if (item.avatar == RowItem::Avatar::Group) {
                paintGroupAvatar(*p, box, item.avatarColor);
            } else if (item.avatar == RowItem::Avatar::Square) {
                paintLetterAvatar(*p, box, item.avatarColor, item.avatarText, kAvatarSize * 0.42);
            } else {
                p->setPen(Qt::NoPen);
                p->setBrush(item.avatarColor);
                p->drawEllipse(box);
                QFont letter = body;
                letter.setPixelSize(static_cast<int>(kAvatarSize * 0.42));
                letter.setBold(true);
                p->setFont(letter);
                p->setPen(Qt::white);
                p->drawText(box, Qt::AlignCenter, item.avatarText);
            }
            // An unset value draws no dot, while false draws a grey one. In the 40 pixel box the
            // centre is at 35, so the radius of 6 reaches 41 and the white outline 42, still short
            // of the text, which starts at 52.
            if (item.online) {
                const QPointF centre = box.bottomRight() - QPointF(5, 5);
                p->setPen(QPen(Qt::white, 2));
                p->setBrush(*item.online ? theme::kBrandGreen : QColor(0xBB, 0xBB, 0xBB));
                p->drawEllipse(centre, 6, 6);
            }
            left += kAvatarSize + 12;
        }
        // reserveRight keeps the texts clear of the right end, where the holder of setRowWidget()
        // places its child.
        int right = r.right() - kListRowPadding - item.reserveRight;
        if (!item.trailing.isEmpty()) {
            p->setFont(small);
            const int w = p->fontMetrics().horizontalAdvance(item.trailing);
            p->setPen(item.trailingColor.isValid() ? item.trailingColor : theme::kSecondaryText);
            p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter, item.trailing);
            right -= w + 12;
        }
        // Avatar, reserve and trailing text can use up a narrow row; the width then stops at 0
        // instead of turning negative.
        const int width = std::max(0, right - left);
        const bool twoRows = !item.subtitle.isEmpty();
        const QFontMetrics bm(body);
        const QFontMetrics sm(small);
        const int lines = twoRows ? item.subtitleLines : 0;
        // Title and subtitle are centred as one block. With line heights of 20 and 16 and two
        // subtitle lines the total is 20 + 4 + 32 = 56, so in a row 72 high the title starts 8
        // below the top. Both lines count even when the text fills only one.
        const int total = bm.height() + (twoRows ? 4 + sm.height() * lines : 0);
        int y = r.top() + (r.height() - total) / 2;
        QRectF titleRect(left, y, width, bm.height());
        if (!item.badge.isEmpty()) {
            // The title gives up 50 pixels to the badge. In a width of 200, a title 180 wide is
            // cut to 150, its rectangle gets 151 and the badge starts 157 from left. A shorter
            // title keeps its own width, and the badge follows closely behind it.
            const int tw = std::min(width - 50, bm.horizontalAdvance(item.title));
            titleRect.setWidth(std::max(0, tw) + 1);
            const int bw = sm.horizontalAdvance(item.badge) + 10;
            const QRectF badge(left + titleRect.width() + 6, y + (bm.height() - sm.height()) / 2.0,
                               bw, sm.height());
            p->setPen(Qt::NoPen);
            p->setBrush(kBadgeBack);
            p->drawRoundedRect(badge, 3, 3);
            p->setFont(small);
            p->setPen(kBadgeText);
            p->drawText(badge, Qt::AlignCenter, item.badge);
        }
        drawMarked(*p, titleRect, item.title, body, theme::kAppBarText, item.titleMarks);
        if (twoRows) {
            y += bm.height() + 4;
            QString rest;
            QString first = item.subtitle;
            if (lines > 1)
                first = twoLines(item.subtitle, small, width, &rest);
            // The first line starts at position 0 of the subtitle, so its marks need no shift, and
            // drawMarked() drops those past its end.
            drawMarked(*p, QRectF(left, y, width, sm.height()), first, small, theme::kSecondaryText,
                       item.subtitleMarks);
            if (lines > 1 && !rest.isEmpty()) {
                // Trimming may have removed characters between the two lines, so the start of the
                // rest is looked up. For "ab\ncd" the first line is "ab", the rest "cd" and the
                // offset 3, which moves a mark at 3 to 0.
                const int offset = static_cast<int>(item.subtitle.indexOf(rest, first.size()));
                drawMarked(*p, QRectF(left, y + sm.height(), width, sm.height()), rest, small,
                           theme::kSecondaryText, shifted(item.subtitleMarks, offset));
            }
        }
        // A thin divider under the row, indented to the text.
        p->setPen(QPen(theme::kDivider, 1));
        // QRect::bottom() is the last pixel row inside the rectangle. Adding 0.5 puts the line on
        // the centre of that row, which keeps it sharp under antialiasing.
        p->drawLine(QPointF(left, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
        break;
    }
    }
    // Comes after the content because the row's background fill would cover the ring.
    if ((option.state & QStyle::State_HasFocus) && FocusRing::shows(option.widget))
        paintFocusRing(*p, QRectF(r).adjusted(1, 1, -1, -1), 4);
    p->restore();
}

RowListView::RowListView(QWidget *parent) : QListView(parent), _model(new RowListModel(this))
{
    setModel(_model);
    setItemDelegate(new RowDelegate(this));
    // Its rows draw the focus ring around the current row.
    setProperty("noFocusRing", true);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Heights differ between kinds, so the view may not apply the size of one row to all.
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, theme::kScaffoldBackground);
    viewport()->setPalette(pal);
    auto *hold = new LongPress(viewport());
    connect(this, &QListView::clicked, this, [this, hold](const QModelIndex &index) {
        // The release of a long press that opened the row's menu.
        if (hold->fired())
            return;
        if (_model->at(index.row()).kind == RowItem::Kind::Entry)
            Q_EMIT rowActivated(index.row());
    });
}

// The view owns the holder, and with it the widget; a second call for the same row replaces both.
// A model reset removes them too, so the widget has to be set again after a setRows() that changed
// keys, kinds or the count.
void RowListView::setRowWidget(int row, QWidget *widget)
{
    setIndexWidget(_model->index(row), new RowWidgetHolder(widget));
}

void RowListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    // Enter ends here for any valid current row, even one that is not an entry, so the base class
    // does not handle it as well.
    if (index.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (_model->at(index.row()).kind == RowItem::Kind::Entry)
            Q_EMIT rowActivated(index.row());
        return;
    }
    QListView::keyPressEvent(event);
}

void RowListView::contextMenuEvent(QContextMenuEvent *event)
{
    // A request by mouse means the row under the pointer, one from the keyboard the current row,
    // whose centre then serves as the menu position. Requests on empty space or on rows other than
    // entries emit nothing.
    QModelIndex index =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid() || _model->at(index.row()).kind != RowItem::Kind::Entry)
        return;
    const QPoint global = event->reason() == QContextMenuEvent::Mouse
                              ? event->globalPos()
                              : viewport()->mapToGlobal(visualRect(index).center());
    Q_EMIT rowContextRequested(index.row(), global);
}

} // namespace wexa
