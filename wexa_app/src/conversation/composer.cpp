/*
 * Builds the row in which a message is written: a text field that grows with its content, a
 * hold-to-talk page that can take its place, and the buttons around them. ComposerEdit turns keys
 * and pastes into submitted() and imagePasted(); Composer passes these and the button clicks on as
 * its own signals. It sends nothing itself and leaves reading text() and calling clear() to its
 * user. The height runs from the edit to the stack holding both pages, and setVoiceMode() keeps
 * page, height and buttons in step.
 */
#include "composer.h"

#include "ui/icon_loader.h"
#include "ui/theme.h"

#include <QClipboard>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <QToolButton>

#include <cmath>

namespace wexa
{

namespace
{
const QColor kIconColor{0x33, 0x33, 0x33};

// The key becomes the object name. The tip doubles as the accessible name because the button shows
// only an icon.
QToolButton *roundButton(QWidget *parent, const char *key, Icon glyph, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(key));
    button->setIcon(IconLoader::icon(glyph, kIconColor));
    button->setIconSize(QSize(26, 26));
    button->setFixedSize(36, 36);
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

ComposerEdit::ComposerEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("conversation-input"));
    setPlaceholderText(QStringLiteral("输入消息"));
    setAccessibleName(QStringLiteral("输入消息"));
    // Tab moves on to the next control instead of entering a tab character.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Words longer than a line are broken too; with the horizontal bar off their end could not be
    // scrolled to by it.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; border: none;"
                                 " border-radius: 6px; padding: 4px 6px; font-size: 15px; }"));
    document()->setDocumentMargin(2);
    connect(this, &QPlainTextEdit::textChanged, this, &ComposerEdit::_fitHeight);
    // No text change has happened yet, so the one-line starting height is set by hand.
    _fitHeight();
}

int ComposerEdit::lineCount() const
{
    // Visual lines: wrapped lines count too.
    int lines = 0;
    // A block is one paragraph, and its layout reports 0 lines until it has been laid out, hence
    // the minimum of 1. A paragraph wrapped onto three lines followed by an empty one counts as 4.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return std::max(1, lines);
}

// With a line spacing of 20 and no frame or contents margins, one line needs 20 + 4 + 10 = 34
// pixels and four need 94; the 4 is the document margin of 2 on both sides.
int ComposerEdit::_heightFor(int lines) const
{
    const QFontMetrics metrics(document()->defaultFont());
    const int margins = contentsMargins().top() + contentsMargins().bottom();
    // The style sheet's padding (4 above, 4 below) and the frame.
    return lines * metrics.lineSpacing() + 2 * int(document()->documentMargin()) + margins +
           2 * frameWidth() + 10;
}

QSize ComposerEdit::sizeHint() const
{
    return {200, _heightFor(std::min(lineCount(), kMaxLines))};
}

QSize ComposerEdit::minimumSizeHint() const
{
    return {80, _heightFor(1)};
}

void ComposerEdit::_fitHeight()
{
    // Four lines at most; beyond them the field scrolls.
    const int lines = lineCount();
    // The bar stays off up to the limit, so it takes no width from the text while everything fits.
    setVerticalScrollBarPolicy(lines > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setFixedHeight(_heightFor(std::min(lines, kMaxLines)));
}

void ComposerEdit::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Both Enter keys submit, also with Ctrl or Alt held; only Shift makes a new line. The text is
    // left in place for the receiver of submitted() to read.
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        Q_EMIT submitted();
        event->accept();
        return;
    }
    if (enter) {
        // Inserted here because the base class would put in a line separator for Shift+Enter, not
        // a new paragraph.
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool ComposerEdit::canInsertFromMimeData(const QMimeData *source) const
{
    // The base class accepts only text, so without this a paste holding just a picture would never
    // reach insertFromMimeData().
    return source->hasImage() || QPlainTextEdit::canInsertFromMimeData(source);
}

void ComposerEdit::insertFromMimeData(const QMimeData *source)
{
    // A picture on the clipboard becomes an image message; text is pasted as usual.
    if (source->hasImage() && !source->hasText()) {
        // A source that offers text next to the picture never gets here and is pasted as text. An
        // image that cannot be converted falls through to the base class.
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull()) {
            Q_EMIT imagePasted(image);
            return;
        }
    }
    QPlainTextEdit::insertFromMimeData(source);
}

Composer::Composer(bool group, QWidget *holdToTalk, QWidget *parent)
    : QWidget(parent), _group(group)
{
    setObjectName(QStringLiteral("conversation-composer"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    theme::setRole(this, "appBar");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);

    _voice = roundButton(this, "conversation-voice-toggle", Icon::Microphone,
                         QStringLiteral("发送语音"));
    // Bottom alignment keeps the buttons beside the last line while the field grows.
    row->addWidget(_voice, 0, Qt::AlignBottom);

    _input = new QStackedWidget(this);
    _edit = new ComposerEdit(_input);
    _input->addWidget(_edit);
    // The stack becomes the parent and so the owner of the widget passed in, which must not be
    // null. It has to be added second: setVoiceMode() expects the edit at index 0 and this one at
    // index 1.
    holdToTalk->setParent(_input);
    _input->addWidget(holdToTalk);
    _input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(_input, 1, Qt::AlignBottom);

    _mention = roundButton(this, "conversation-mention", Icon::Mention, QStringLiteral("提醒谁看"));
    row->addWidget(_mention, 0, Qt::AlignBottom);
    _attach = roundButton(this, "conversation-attach", Icon::Attach,
                          QStringLiteral("发送图片 / 视频 / 文件"));
    row->addWidget(_attach, 0, Qt::AlignBottom);
    _send = new QPushButton(QStringLiteral("发送"), this);
    _send->setObjectName(QStringLiteral("conversation-send"));
    theme::setRole(_send, "primary");
    _send->setFixedHeight(36);
    _send->setCursor(Qt::PointingHandCursor);
    row->addWidget(_send, 0, Qt::AlignBottom);

    connect(_voice, &QToolButton::clicked, this, [this] { setVoiceMode(!_voiceMode); });
    connect(_edit, &ComposerEdit::submitted, this, &Composer::sendRequested);
    connect(_edit, &ComposerEdit::imagePasted, this, &Composer::imagePasted);
    // Slots run in the order they were connected. ComposerEdit connected _fitHeight() in its own
    // constructor, so height() is already the new value when the stack copies it.
    connect(_edit, &QPlainTextEdit::textChanged, this, [this] {
        _input->setFixedHeight(_edit->height());
        Q_EMIT textEdited();
    });
    connect(_send, &QPushButton::clicked, this, &Composer::sendRequested);
    connect(_mention, &QToolButton::clicked, this, &Composer::mentionRequested);
    connect(_attach, &QToolButton::clicked, this, &Composer::_openAttachments);
    _input->setFixedHeight(_edit->height());
    // Brings icon, page and button visibility into their first state; the group flag given to the
    // constructor takes effect on the mention button here.
    setVoiceMode(false);
}

QString Composer::text() const
{
    return _edit->toPlainText();
}

void Composer::clear()
{
    // Runs through textChanged, so the field shrinks back to one line and textEdited() is emitted.
    _edit->clear();
}

// Adds the name at the end of the text, not at the cursor. "hi" with the name Ann becomes "hi @Ann
// "; the space before "@" is left out if the text is empty or already ends with one.
void Composer::appendMention(const QString &name)
{
    QString text = _edit->toPlainText();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char(' ')))
        text += QLatin1Char(' ');
    text += QLatin1Char('@') + name + QLatin1Char(' ');
    _edit->setPlainText(text);
    // setPlainText() puts the cursor at the start, so it is moved back behind the mention for
    // typing to go on there.
    QTextCursor cursor = _edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    _edit->setTextCursor(cursor);
    _edit->setFocus();
}

void Composer::setGroup(bool group)
{
    if (group == _group)
        return;
    _group = group;
    // In voice mode the button stays hidden; setVoiceMode(false) shows it later from the stored
    // flag.
    _mention->setVisible(_group && !_voiceMode);
}

void Composer::setVoiceMode(bool on)
{
    _voiceMode = on;
    _voice->setIcon(IconLoader::icon(on ? Icon::Keyboard : Icon::Microphone, kIconColor));
    const QString tip = on ? QStringLiteral("切换到键盘") : QStringLiteral("发送语音");
    _voice->setToolTip(tip);
    _voice->setAccessibleName(tip);
    QWidget *hold = _input->widget(1);
    _input->setCurrentIndex(on ? 1 : 0);
    // The stack has a fixed height, so each switch must set it for the new page: at least 42 for
    // hold-to-talk, the edit's current height for the keyboard.
    _input->setFixedHeight(on ? std::max(42, hold->sizeHint().height()) : _edit->height());
    _mention->setVisible(_group && !on);
    _send->setVisible(!on);
    if (!on)
        _edit->setFocus();
}

void Composer::_openAttachments()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("conversation-attach-menu"));
    // Each opening builds a new menu, and closing deletes it, so they do not pile up under this
    // widget.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const struct {
        const char *key;
        QString text;
        attachment::Kind kind;
    } entries[] = {
        {"conversation-attach-image", QStringLiteral("图片"), attachment::Kind::image},
        {"conversation-attach-video", QStringLiteral("视频"), attachment::Kind::video},
        {"conversation-attach-file", QStringLiteral("文件"), attachment::Kind::file},
    };
    for (const auto &entry : entries) {
        QAction *action = menu->addAction(entry.text);
        action->setObjectName(QString::fromLatin1(entry.key));
        // Copied for the lambda because entries is gone by the time an action is triggered:
        // popup() returns without waiting for a choice.
        const attachment::Kind kind = entry.kind;
        connect(action, &QAction::triggered, this,
                [this, kind] { Q_EMIT attachmentRequested(kind); });
    }
    // Shifted up by the menu's own height, so that it opens above the button with its lower edge
    // at the button's top.
    menu->popup(_attach->mapToGlobal(QPoint(0, -menu->sizeHint().height())));
}

} // namespace wexa
