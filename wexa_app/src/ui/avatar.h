#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

// Letter avatars: coloured rounded squares with white initials, or a group icon.
namespace wexa
{

// One of the four avatar colours, chosen by a stable hash of the key.
QColor avatarColor(const QString &key);

// The first 2 characters of a conversation title (all of it when shorter).
QString avatarLetters(const QString &title);

// The first character of a text as a reader sees it (a whole emoji or accented letter).
QString firstCharacter(const QString &text);

// The first character of a name in upper case; "W" for an empty name.
QString miniAvatarLetter(const QString &name);

// A rounded square (radius 6) in `color` with `text` centred in white at `pixelSize`.
void paintLetterAvatar(QPainter &painter, const QRectF &rect, const QColor &color,
                       const QString &text, qreal pixelSize);

// A rounded square (radius 6) in `color` with a white group icon.
void paintGroupAvatar(QPainter &painter, const QRectF &rect, const QColor &color);

// The avatar of a conversation: a group icon for groups, the title's first letters otherwise,
// coloured by the conversation id.
void paintConversationAvatar(QPainter &painter, const QRectF &rect, const QString &conversationId,
                             const QString &title, bool group);

// A letter avatar of a given size for a person's name (member lists, chat info).
class MiniAvatar : public QWidget
{
    Q_OBJECT
public:
    MiniAvatar(const QString &name, int size, QWidget *parent = nullptr);

    void setName(const QString &name);
    QString name() const { return _name; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _name;
    int _size;
};

} // namespace wexa
