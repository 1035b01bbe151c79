/*
 * Builds modal dialogs in code and lets callers await their outcome. Both public dialogs start
 * from the same frame of heading, body and button row: askForm fills the body with inputs,
 * showNotice with a widget from the caller. Each then waits in runModal. What the user entered or
 * pressed is stored by signal handlers while the dialog is still open, and the code after the wait
 * reads only those stored values, not the widgets.
 */
#include "form_dialog.h"

#include "card_column.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace wexa
{

QCoro::Task<bool> runModal(QDialog *dialog)
{
    co_return co_await openAndWait(dialog) == QDialog::Accepted;
}

namespace
{
// Returns a dialog that is not shown yet, and hands back two layouts through body and buttons;
// both belong to the dialog's own layout, so callers fill them but must not delete them. The
// button row starts with a stretch, which pushes buttons added later to the right. context serves
// only to find the parent window; null gives a dialog without a parent.
QDialog *frame(QWidget *context, const QString &key, const QString &title, QVBoxLayout **body,
               QHBoxLayout **buttons)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(key + QStringLiteral("-dialog"));
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(380);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    auto *heading = new QLabel(title);
    // Titles can contain outside text, such as a name; plain format keeps characters like < from
    // being read as markup.
    heading->setTextFormat(Qt::PlainText);
    theme::setRole(heading, "dialogTitle");
    heading->setWordWrap(true);
    layout->addWidget(heading);
    *body = new QVBoxLayout();
    (*body)->setSpacing(8);
    // Stretch 1 gives the body the spare height, so the heading and the button row keep their size
    // when the window grows.
    layout->addLayout(*body, 1);
    *buttons = new QHBoxLayout();
    (*buttons)->addStretch(1);
    layout->addSpacing(4);
    layout->addLayout(*buttons);
    return dialog;
}
} // namespace

QCoro::Task<std::optional<QStringList>> askForm(QWidget *context, QString key, QString title,
                                                QList<FormField> fields, QString confirmText)
{
    QVBoxLayout *body = nullptr;
    QHBoxLayout *buttons = nullptr;
    QDialog *dialog = frame(context, key, title, &body, &buttons);
    // The fields scroll when the window is short.
    auto *area = new QScrollArea();
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *box = new QWidget();
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    area->setWidget(box);
    body->addWidget(area);

    // Each field adds exactly one reader, in field order, whichever kind of input it gets. Callers
    // rely on this: the text at index 2 of the result belongs to the third field.
    std::vector<std::function<QString()>> readers;
    // The first text input, which takes the focus at the end. Rows of chips do not count, so this
    // stays null in a form made only of chips.
    QWidget *first = nullptr;
    for (const FormField &field : fields) {
        if (!field.choices.isEmpty()) {
            auto *row = new QHBoxLayout();
            auto *label = new QLabel(field.label);
            label->setTextFormat(Qt::PlainText);
            row->addWidget(label);
            auto *group = new QButtonGroup(dialog);
            group->setExclusive(true);
            for (const QString &choice : field.choices) {
                auto *chip = new QPushButton(choice);
                chip->setObjectName(field.key + QStringLiteral("-") + choice);
                chip->setCheckable(true);
                chip->setChecked(choice == field.initial);
                chip->setStyleSheet(
                    QStringLiteral(
                        "QPushButton { border: 1px solid #DDD; border-radius: 14px; padding: 4px "
                        "14px; background: white; } QPushButton:checked { background: #E6F7EE; "
                        "border-color: %1; color: %1; }")
                        .arg(theme::kBrandGreen.name()));
                group->addButton(chip);
                row->addWidget(chip);
            }
            // When initial matches no choice, the first chip is selected. The exclusive group then
            // keeps one chip checked, since a click on the checked chip does not clear it.
            if (!group->checkedButton() && !group->buttons().isEmpty())
                group->buttons().first()->setChecked(true);
            row->addStretch(1);
            column->addLayout(row);
            // The readers hold guarded pointers, as the widgets belong to the dialog; one that is
            // gone reads as an empty string.
            QPointer<QButtonGroup> guard = group;
            readers.push_back([guard] {
                return guard && guard->checkedButton() ? guard->checkedButton()->text() : QString();
            });
            continue;
        }
        auto *label = new QLabel(field.label);
        label->setTextFormat(Qt::PlainText);
        theme::setRole(label, "secondary");
        column->addWidget(label);
        if (field.lines > 1) {
            auto *edit = new QPlainTextEdit(field.initial);
            edit->setObjectName(field.key);
            edit->setPlaceholderText(field.hint);
            edit->setAccessibleName(field.label);
            edit->setTabChangesFocus(true);
            // The height follows the font: with a line spacing of 16 pixels, 3 lines give 3 * 16 +
            // 20 = 68 pixels. Longer text scrolls inside the field.
            edit->setFixedHeight(QFontMetrics(edit->font()).lineSpacing() * field.lines + 20);
            column->addWidget(edit);
            first = first ? first : edit;
            QPointer<QPlainTextEdit> guard = edit;
            readers.push_back([guard] { return guard ? guard->toPlainText() : QString(); });
        } else {
            auto *edit = new QLineEdit(field.initial);
            edit->setObjectName(field.key);
            edit->setPlaceholderText(field.hint);
            edit->setAccessibleName(field.label);
            // The pattern also matches the empty string, so a number field can be left blank and
            // the form still confirmed.
            if (field.number)
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("[0-9]*")), edit));
            if (field.maxLength > 0)
                edit->setMaxLength(field.maxLength);
            column->addWidget(edit);
            first = first ? first : edit;
            QPointer<QLineEdit> guard = edit;
            readers.push_back([guard] { return guard ? guard->text() : QString(); });
        }
    }
    column->addStretch(1);
    // The area asks for the full height of its fields up to 420 pixels: 250 stays 250, while 600
    // becomes 420 and the rest is reached by scrolling.
    area->setMinimumHeight(qMin(box->sizeHint().height(), 420));

    addConfirmButtons(buttons, dialog, confirmText, key);
    if (first)
        first->setFocus();

    // Read before the dialog is released.
    std::optional<QStringList> values;
    QObject::connect(dialog, &QDialog::accepted, dialog, [&values, readers] {
        QStringList texts;
        for (const auto &read : readers)
            texts << read();
        values = texts;
    });
    if (!co_await runModal(dialog))
        co_return std::nullopt;
    co_return values;
}

QCoro::Task<int> showNotice(QWidget *context, QString key, QString title, QWidget *content,
                            QStringList buttonTexts, std::function<bool(int)> keepOpen)
{
    QVBoxLayout *body = nullptr;
    QHBoxLayout *buttons = nullptr;
    QDialog *dialog = frame(context, key, title, &body, &buttons);
    // The layout makes the dialog the parent of content, so content is destroyed with it and
    // callers must not use it after the wait.
    body->addWidget(content);
    // Shared by the click handlers and this coroutine. It stays -1 unless a button closes the
    // dialog, which is how closing by the window frame or Escape is told apart.
    auto pressed = std::make_shared<int>(-1);
    for (int i = 0; i < buttonTexts.size(); ++i) {
        auto *button = new QPushButton(buttonTexts.at(i));
        button->setObjectName(key + QStringLiteral("-button-") + QString::number(i));
        theme::setRole(button, i + 1 == buttonTexts.size() ? "primary" : "text");
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, pressed, i, keepOpen] {
            // Returning before the index is stored means that a press which keeps the dialog open
            // never becomes the result.
            if (keepOpen && keepOpen(i))
                return;
            *pressed = i;
            dialog->accept();
        });
        buttons->addWidget(button);
        // The filled last button answers Enter and holds the focus, not a copy button.
        if (i + 1 == buttonTexts.size()) {
            button->setDefault(true);
            button->setFocus();
        }
    }
    // The accepted flag is ignored because each closing button accepts the dialog; only the stored
    // index tells them apart.
    co_await runModal(dialog);
    co_return *pressed;
}

} // namespace wexa
