#pragma once

#include "conversation/attachment_rules.h"

#include <QPlainTextEdit>
#include <QWidget>

class QStackedWidget;
class QToolButton;
class QPushButton;

namespace wexa
{

// The text field of the composer: one to four lines tall, Enter sends, Shift+Enter breaks
// the line.
class ComposerEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int kMaxLines = 4;

    explicit ComposerEdit(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int lineCount() const;

Q_SIGNALS:
    void submitted();
    // A picture pasted from the clipboard (Ctrl+V).
    void imagePasted(const QImage &image);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void _fitHeight();
    int _heightFor(int lines) const;
};

// The row under the message list: voice toggle, text field or hold-to-talk area, mention,
// attachments and send. It says what the user asked for; the page does it.
class Composer : public QWidget
{
    Q_OBJECT
public:
    // holdToTalk: the widget shown in voice mode (taken over).
    Composer(bool group, QWidget *holdToTalk, QWidget *parent = nullptr);

    ComposerEdit *edit() const { return _edit; }
    QString text() const;
    void clear();
    // Appends " @name " as the mention picker does and puts the cursor at the end.
    void appendMention(const QString &name);
    bool voiceMode() const { return _voiceMode; }
    // Groups get the mention button.
    void setGroup(bool group);
    void setVoiceMode(bool on);

Q_SIGNALS:
    void sendRequested();
    void textEdited();
    void mentionRequested();
    void attachmentRequested(wexa::attachment::Kind kind);
    void imagePasted(const QImage &image);

private:
    void _openAttachments();

    bool _group;
    bool _voiceMode = false;
    QToolButton *_voice;
    QStackedWidget *_input;
    ComposerEdit *_edit;
    QToolButton *_mention;
    QToolButton *_attach;
    QPushButton *_send;
};

} // namespace wexa
