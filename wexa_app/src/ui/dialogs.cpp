/*
 * Wraps signal-driven Qt dialogs in coroutines, so a caller can co_await an answer instead of
 * connecting slots. confirmAction and promptText each get a shell from makeFrame, add their own
 * content to its body and hand the dialog to openAndWait. The buttons made by addConfirmButtons
 * call reject or accept, which end the dialog with a result code, and that code resumes the
 * waiting coroutine. Content must be read while the dialog still exists, because openAndWait
 * schedules its deletion before returning.
 */
#include "dialogs.h"

#include "theme.h"

#include <QCoro/QCoroFuture>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace wexa
{

namespace
{

constexpr int kAskDialogWidth = 360;

} // namespace

QCoro::Task<int> openAndWait(QDialog *dialog)
{
    // Shared because QPromise cannot be copied, while both signal handlers and this coroutine need
    // the same one.
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    // The first call wins. The dialog's later destruction calls this again after a normal finish,
    // and a promise must not be given a second result.
    auto finish = [promise](int code) {
        if (promise->future().isFinished())
            return;
        promise->addResult(code);
        promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, finish);
    // Covers a dialog deleted without finishing, for example together with its parent window;
    // without it the awaiting coroutine would never resume.
    QObject::connect(dialog, &QObject::destroyed, [finish] { finish(QDialog::Rejected); });
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    // The dialog may be gone by the time the coroutine resumes, so the raw pointer must not be
    // used after the co_await.
    const QPointer<QDialog> alive = dialog;
    const int code = co_await promise->future();
    if (alive)
        alive->deleteLater();
    co_return code;
}

namespace
{

// Borrowed pointers into one dialog's object tree; they are valid only as long as the dialog is.
struct Frame {
    QDialog *dialog;
    QVBoxLayout *body;
    QPushButton *cancel;
    QPushButton *ok;
};

// Builds heading, empty body and button row, in that order from the top. The dialog's parent is
// the top-level window of context, which is what window modality then blocks; a null context gives
// a dialog without a parent.
Frame makeFrame(QWidget *context, const QString &key, const QString &title,
                const QString &confirmText)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(key);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(kAskDialogWidth);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    // Titles and messages often carry a name or title from outside: never markup.
    auto *heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    theme::setRole(heading, "dialogTitle");
    heading->setWordWrap(true);
    layout->addWidget(heading);
    // Added to the outer layout while still empty, so whatever a caller puts in it later appears
    // between the heading and the buttons.
    auto *body = new QVBoxLayout();
    body->setSpacing(8);
    layout->addLayout(body);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    const ConfirmButtons pair = addConfirmButtons(buttons, dialog, confirmText);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    return {dialog, body, pair.cancel, pair.ok};
}

} // namespace

ConfirmButtons addConfirmButtons(QBoxLayout *row, QDialog *dialog, const QString &confirmText,
                                 const QString &key)
{
    auto *cancel = new QPushButton(QStringLiteral("取消"), dialog);
    theme::setRole(cancel, "text");
    auto *ok = new QPushButton(confirmText, dialog);
    theme::setRole(ok, "primary");
    // Lets Enter in a single-line field press this button.
    ok->setDefault(true);
    // makeFrame passes no key, so its callers name the two buttons themselves.
    if (!key.isEmpty()) {
        cancel->setObjectName(key + QStringLiteral("-cancel"));
        ok->setObjectName(key + QStringLiteral("-ok"));
    }
    row->addWidget(cancel);
    row->addWidget(ok);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    return {cancel, ok};
}

QCoro::Task<bool> confirmAction(QWidget *context, QString title, QString message,
                                QString confirmText, bool destructive)
{
    Frame frame = makeFrame(context, QStringLiteral("confirm-dialog"), title, confirmText);
    // Must follow makeFrame, which has already given this button the "primary" role.
    if (destructive)
        theme::setRole(frame.ok, "destructive");
    frame.cancel->setObjectName(QStringLiteral("confirm-cancel"));
    frame.ok->setObjectName(QStringLiteral("confirm-ok"));
    auto *text = new QLabel(message, frame.dialog);
    text->setObjectName(QStringLiteral("confirm-message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    frame.body->addWidget(text);
    frame.ok->setFocus();
    // Any code other than Accepted, including the Rejected reported for a destroyed dialog,
    // becomes false.
    co_return co_await openAndWait(frame.dialog) == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> promptText(QWidget *context, QString title, QString hint,
                                               PromptOptions options)
{
    Frame frame = makeFrame(context, QStringLiteral("prompt-dialog"), title, options.confirmText);
    frame.cancel->setObjectName(QStringLiteral("prompt-cancel"));
    frame.ok->setObjectName(QStringLiteral("prompt-ok"));
    // Hides which of the two field types was built, so the accept handler below is the same for
    // both. Each version guards its field and yields an empty string if the field has gone.
    std::function<QString()> read;
    // Zero and negative line counts also get the single-line field.
    if (options.maxLines <= 1) {
        auto *field = new QLineEdit(options.initial, frame.dialog);
        field->setObjectName(QStringLiteral("prompt-field"));
        field->setPlaceholderText(hint);
        field->setAccessibleName(title);
        if (options.maxLength > 0)
            field->setMaxLength(options.maxLength);
        frame.body->addWidget(field);
        field->setFocus();
        // With the initial text selected, the first typed character replaces it.
        field->selectAll();
        QPointer<QLineEdit> guard = field;
        read = [guard] { return guard ? guard->text() : QString(); };
    } else {
        auto *field = new QPlainTextEdit(options.initial, frame.dialog);
        field->setObjectName(QStringLiteral("prompt-field"));
        field->setPlaceholderText(hint);
        field->setAccessibleName(title);
        // Tab moves on to the buttons instead of inserting a tab character.
        field->setTabChangesFocus(true);
        if (options.maxLength > 0) {
            const int limit = options.maxLength;
            // QPlainTextEdit has no length limit of its own, so excess text is cut after each
            // change. With a limit of 5, pasting "abcdefg" leaves "abcde". setPlainText emits
            // textChanged again, and that nested call returns at the size check, which ends the
            // recursion.
            QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, limit] {
                const QString text = field->toPlainText();
                if (text.size() <= limit)
                    return;
                field->setPlainText(text.left(limit));
                // setPlainText puts the cursor back at the start; without this, further typing
                // would go in front of the text.
                field->moveCursor(QTextCursor::End);
            });
        }
        const int line = QFontMetrics(field->font()).lineSpacing();
        // With a line spacing of 18 and maxLines 4 the height is 18 * 4 + 20 = 92 pixels; longer
        // text scrolls.
        field->setFixedHeight(line * options.maxLines + 20);
        frame.body->addWidget(field);
        field->setFocus();
        QPointer<QPlainTextEdit> guard = field;
        read = [guard] { return guard ? guard->toPlainText() : QString(); };
    }
    // Read before the dialog is released.
    std::optional<QString> text;
    // Captures text by reference: it lives in the coroutine's frame, which persists while the
    // coroutine is suspended in openAndWait.
    QObject::connect(frame.dialog, &QDialog::accepted, frame.dialog,
                     [&text, read] { text = read().trimmed(); });
    const int code = co_await openAndWait(frame.dialog);
    if (code != QDialog::Accepted)
        co_return std::nullopt;
    // An accepted field holding only spaces gives an empty string, which is distinct from the
    // nullopt of a dismissed dialog.
    co_return text;
}

} // namespace wexa
