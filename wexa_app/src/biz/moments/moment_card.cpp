/*
 * Builds the whole card for one post in the constructor, from a copy of the record, and does not
 * change its content afterwards. Each click is handed to a function in Actions together with that
 * copy, so the card sends no requests for likes, comments or deletion itself. A new like count or
 * comment shows up when the owner builds a new card from a newer record, as MomentsPage does on
 * each feed rebuild. Pictures are the exception: their thumbnails start empty and fill in later.
 */
#include "moment_card.h"

#include "moment_thumbnail.h"
#include "ui/avatar.h"
#include "ui/display_text.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
constexpr int kThumb = 96;
constexpr int kThumbColumns = 3;
const QColor kLikeRed{0xE5, 0x39, 0x35};
const QColor kCommentBox{0xF5, 0xF5, 0xF5};

// A small circle with the first digit of the author's number.
class NumberAvatar : public QWidget
{
public:
    // Coloured by the author's id with the app's one avatar palette, so an author looks the
    // same on every post.
    NumberAvatar(qint64 number, const QString &userId, QWidget *parent = nullptr)
        : QWidget(parent), _digit(QString::number(number).left(1)), _color(avatarColor(userId))
    {
        setFixedSize(36, 36);
        // The circle paints only the first digit, so the full number goes here: 57291 is drawn as
        // "5" but read out whole.
        setAccessibleName(QStringLiteral("Wexa号 %1").arg(number));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The circle is filled without an outline. The white pen set further down is for the
        // digit, which would not be drawn with NoPen.
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(rect());
        p.setPen(Qt::white);
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(16);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, _digit);
    }

private:
    QString _digit;
    QColor _color;
};

// The button is returned without a parent; it gets one when the layout it is added to belongs to a
// widget. The key becomes its object name and is read as Latin-1, so keep it to plain ASCII.
QToolButton *actionButton(const QIcon &icon, const QString &text, const char *key)
{
    auto *button = new QToolButton();
    button->setObjectName(QString::fromLatin1(key));
    button->setIcon(icon);
    button->setIconSize(QSize(18, 18));
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

// The moment parameter is moved into _moment before the body runs, so everything below must read
// _moment. Whether the post is the user's own is decided by the caller and stays fixed for the
// card's life.
MomentCard::MomentCard(ChatService &chat, BizMoment moment, bool mine, Actions actions,
                       QWidget *parent)
    : QWidget(parent), _moment(std::move(moment)), _mine(mine), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("moment-card"));
    setProperty("momentId", _moment.id);
    theme::setRole(this, "card");
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 10);
    column->setSpacing(8);

    // Header.
    auto *header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(new NumberAvatar(_moment.authorWexaNo, _moment.authorId));
    auto *who = new QVBoxLayout();
    who->setSpacing(2);
    auto *name = new QLabel(QStringLiteral("Wexa号 %1").arg(_moment.authorWexaNo));
    QFont semi = name->font();
    semi.setWeight(QFont::DemiBold);
    name->setFont(semi);
    auto *date = new QLabel(dateText(_moment.createdAt));
    theme::setRole(date, "secondary");
    QFont small = date->font();
    small.setPixelSize(11);
    date->setFont(small);
    who->addWidget(name);
    who->addWidget(date);
    // The stretch gives the name and date all spare width, which pushes the delete icon to the
    // right edge.
    header->addLayout(who, 1);
    if (_mine) {
        auto *remove = new QToolButton();
        remove->setObjectName(QStringLiteral("moment-delete"));
        remove->setIcon(IconLoader::icon(Icon::Delete, theme::kSecondaryText));
        remove->setIconSize(QSize(18, 18));
        remove->setToolTip(QStringLiteral("删除"));
        remove->setAccessibleName(QStringLiteral("删除"));
        remove->setCursor(Qt::PointingHandCursor);
        // An unset action is skipped, since calling an empty std::function throws. The callback
        // receives a reference to the card's own record, so a receiver that goes on working after
        // it returns needs its own copy, because a feed rebuild deletes the card.
        connect(remove, &QToolButton::clicked, this, [this] {
            if (_actions.remove)
                _actions.remove(_moment);
        });
        header->addWidget(remove, 0, Qt::AlignTop);
    }
    column->addLayout(header);

    if (!_moment.text.isEmpty()) {
        auto *text = new QLabel(_moment.text);
        text->setObjectName(QStringLiteral("moment-text"));
        text->setWordWrap(true);
        // QLabel would otherwise detect markup by itself and render tags typed by a user as rich
        // text.
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
    }

    if (!_moment.imageFileIds.isEmpty()) {
        auto *grid = new QGridLayout();
        grid->setSpacing(6);
        for (int i = 0; i < _moment.imageFileIds.size(); ++i) {
            // The click handler runs long after the loop has ended, so it captures this copy of
            // the id and not the index.
            const QString id = _moment.imageFileIds[i];
            auto *thumb = new MomentThumbnail(
                kThumb, IconLoader::icon(Icon::BrokenImage, theme::kSecondaryText));
            thumb->setAccessibleName(QStringLiteral("图片 %1").arg(i + 1));
            // Returns before the picture is there. The thumbnail draws its grey box until the
            // fetch and the decoding are done.
            thumb->loadMedia(chat, id);
            connect(thumb, &QToolButton::clicked, this, [this, id] {
                if (_actions.openImage)
                    _actions.openImage(id);
            });
            // Fills row by row: with three columns, the picture at index 4 goes to row 1, column
            // 1.
            grid->addWidget(thumb, i / kThumbColumns, i % kThumbColumns);
        }
        // The stretch beside the grid takes the spare width, so one or two thumbnails stay
        // together on the left.
        auto *row = new QHBoxLayout();
        row->addLayout(grid);
        row->addStretch(1);
        column->addLayout(row);
    }

    // Like and comment.
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(4);
    // A liked post gets a red filled heart, any other a grey outlined one. The count beside it
    // takes the same colour through the style sheet.
    const QColor likeColor = _moment.liked ? kLikeRed : theme::kSecondaryText;
    auto *like =
        actionButton(IconLoader::icon(Icon::Heart, likeColor,
                                      _moment.liked ? IconStyle::filled : IconStyle::regular),
                     QString::number(_moment.likes), "moment-like");
    like->setStyleSheet(QStringLiteral("color: %1;").arg(likeColor.name()));
    // Puts the liked state into words, as colour alone would not reach a screen reader. A liked
    // post with 5 likes reads "已赞，5 个赞".
    like->setAccessibleName(QStringLiteral("%1，%2 个赞")
                                .arg(_moment.liked ? QStringLiteral("已赞") : QStringLiteral("赞"))
                                .arg(_moment.likes));
    // Neither the heart nor the count changes on the click; they keep the values of _moment until
    // the card is replaced.
    connect(like, &QToolButton::clicked, this, [this] {
        if (_actions.like)
            _actions.like(_moment);
    });
    auto *comment = actionButton(IconLoader::icon(Icon::Comment, theme::kSecondaryText),
                                 QStringLiteral("评论"), "moment-comment");
    comment->setStyleSheet(QStringLiteral("color: %1;").arg(theme::kSecondaryText.name()));
    connect(comment, &QToolButton::clicked, this, [this] {
        if (_actions.comment)
            _actions.comment(_moment);
    });
    buttons->addWidget(like);
    buttons->addWidget(comment);
    buttons->addStretch(1);
    column->addLayout(buttons);

    if (!_moment.comments.isEmpty()) {
        auto *box = new QWidget();
        box->setObjectName(QStringLiteral("moment-comments"));
        box->setAttribute(Qt::WA_StyledBackground);
        // The selector names the box, so the background and rounded corners are not applied to the
        // comment labels inside it.
        box->setStyleSheet(
            QStringLiteral("#moment-comments { background: %1; border-radius: 6px; }")
                .arg(kCommentBox.name()));
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(10, 8, 10, 8);
        lines->setSpacing(4);
        for (const BizComment &c : _moment.comments) {
            // The comment text is appended after arg() has run, so a "%1" typed by a user stays as
            // it is.
            auto *line = new QLabel(QStringLiteral("Wexa号 %1：").arg(c.authorWexaNo) + c.text);
            line->setTextFormat(Qt::PlainText);
            line->setWordWrap(true);
            lines->addWidget(line);
        }
        column->addWidget(box);
    }
}

void MomentCard::contextMenuEvent(QContextMenuEvent *event)
{
    // The desktop's long press: only own posts react.
    if (_mine && _actions.remove) {
        event->accept();
        _actions.remove(_moment);
        return;
    }
    // The base class ignores the event, so for other people's posts it travels on to the parent
    // widget.
    QWidget::contextMenuEvent(event);
}

} // namespace wexa
