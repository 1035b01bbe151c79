/*
 * Derives an avatar's colour and letters from strings and paints them with QPainter. A stable hash
 * picks the palette entry, and letters are cut at grapheme boundaries. Conversation avatars are
 * coloured by id, so a new title keeps the colour; MiniAvatar is coloured by name and changes with
 * it. The letter and group painters save the caller's painter state and restore it at the end.
 */
#include "avatar.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <array>

namespace wexa
{

namespace
{
// The order matters: colours are picked by index, so adding, removing or moving an entry recolours
// existing keys.
const std::array<QColor, 4> kAvatarColors = {QColor(0x07, 0xC1, 0x60), QColor(0x4C, 0x8D, 0xFF),
                                             QColor(0xF5, 0xA6, 0x23), QColor(0x9B, 0x59, 0xB6)};

// FNV-1a over the UTF-16 text: the same colour for the same key in every run, so that
// screenshots and people's memory of a colour stay put.
quint32 stableHash(const QString &key)
{
    quint32 hash = 2166136261u;
    for (const QChar c : key) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return hash;
}

// The first `count` characters as a reader counts them (grapheme clusters): never half of an
// emoji, a flag or a letter with its accent.
QString leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // Ends at `count` clusters or at the end of the text, whichever comes first. For "e" plus a
    // combining accent followed by "ab" and a count of 2, `end` goes to 2, then 3, and three code
    // units are returned.
    for (int taken = 0; taken < count && end < text.size(); ++taken) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

// Leaves NoPen and the brush set on the painter; callers wrap it in save() and restore().
void fillRounded(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, 6, 6);
}
} // namespace

QColor avatarColor(const QString &key)
{
    // An empty key hashes to the start value 2166136261, which modulo 4 is 1: the second colour.
    return kAvatarColors[stableHash(key) % kAvatarColors.size()];
}

QString avatarLetters(const QString &title)
{
    return leadingCharacters(title, 2);
}

QString firstCharacter(const QString &text)
{
    return leadingCharacters(text, 1);
}

QString miniAvatarLetter(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("W");
    return leadingCharacters(name, 1).toUpper();
}

void paintLetterAvatar(QPainter &painter, const QRectF &rect, const QColor &color,
                       const QString &text, qreal pixelSize)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect, color);
    QFont font = painter.font();
    // Qt accepts only pixel sizes above zero, so very small avatars are held at 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

void paintGroupAvatar(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect, color);
    // Two people, the one in front slightly larger: heads and shoulders.
    const qreal u = rect.width() / 52.0;
    const QPointF o = rect.topLeft();
    // Coordinates are in units of u, 1/52 of the width, from the top left corner. At a width of
    // 104, u is 2, so the front head has a radius of 18 and its centre at (44, 42).
    auto person = [&](qreal cx, qreal headTop, qreal scale) {
        const qreal head = 9 * u * scale;
        painter.drawEllipse(QPointF(o.x() + cx * u, o.y() + headTop * u + head), head, head);
        QPainterPath body;
        const QRectF shoulders(o.x() + cx * u - 15 * u * scale, o.y() + headTop * u + 2.3 * head,
                               30 * u * scale, 24 * u * scale);
        body.moveTo(shoulders.left(), shoulders.center().y());
        // Sweeps clockwise from the left edge over the top to the right edge; closing the path
        // gives the shoulders a flat base.
        body.arcTo(shoulders, 180, -180);
        body.closeSubpath();
        painter.drawPath(body);
    };
    // The rear figure is drawn first, half transparent and still without a pen from fillRounded,
    // so that the front one covers it.
    painter.setBrush(QColor(255, 255, 255, 150));
    person(33, 11, 0.8);
    painter.setBrush(Qt::white);
    // An outline in the background colour separates the front figure from the one behind.
    painter.setPen(QPen(color, 1.6 * u));
    person(22, 12, 1.0);
    painter.restore();
}

void paintConversationAvatar(QPainter &painter, const QRectF &rect, const QString &conversationId,
                             const QString &title, bool group)
{
    const QColor color = avatarColor(conversationId);
    if (group)
        paintGroupAvatar(painter, rect, color);
    else
        paintLetterAvatar(painter, rect, color, avatarLetters(title), rect.height() * 0.34);
}

MiniAvatar::MiniAvatar(const QString &name, int size, QWidget *parent)
    : QWidget(parent), _name(name), _size(size)
{
    setFixedSize(size, size);
    setAccessibleName(name);
}

// Colour and letter are worked out from _name on every paint, so a repaint is enough.
void MiniAvatar::setName(const QString &name)
{
    _name = name;
    setAccessibleName(name);
    update();
}

QSize MiniAvatar::sizeHint() const
{
    return {_size, _size};
}

void MiniAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintLetterAvatar(painter, QRectF(0, 0, _size, _size), avatarColor(_name),
                      miniAvatarLetter(_name), 0.42 * _size);
}

} // namespace wexa
