#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;

namespace wexa
{

// Opens the dialog window-modal and completes with its result code; a dialog destroyed with
// its parent counts as rejected. The dialog is released afterwards.
QCoro::Task<int> openAndWait(QDialog *dialog);

// "取消" (a text button that rejects) and a filled confirmText button (the default one, which
// accepts) at the end of a dialog's button row. Keys when given: key + "-cancel", key + "-ok".
struct ConfirmButtons {
    QPushButton *cancel;
    QPushButton *ok;
};
ConfirmButtons addConfirmButtons(QBoxLayout *row, QDialog *dialog, const QString &confirmText,
                                 const QString &key = {});

// Two-button modal dialog: "取消" and a filled confirmText button. True only when the filled
// button was pressed; cancelling, Esc or closing give false.
// Keys: "confirm-dialog", "confirm-cancel", "confirm-ok".
// destructive: the confirm button is red (deleting, leaving, blocking).
QCoro::Task<bool> confirmAction(QWidget *context, QString title, QString message,
                                QString confirmText = QStringLiteral("确定"),
                                bool destructive = false);

struct PromptOptions {
    QString confirmText = QStringLiteral("确定");
    QString initial;
    int maxLines = 1;
    // Most characters the field takes; 0: no limit.
    int maxLength = 0;
};

// Modal dialog with one text field (focused at once; a multi-line field when maxLines > 1).
// The field's trimmed text when the filled button is pressed (possibly empty), none otherwise.
// Keys: "prompt-dialog", "prompt-field", "prompt-cancel", "prompt-ok".
QCoro::Task<std::optional<QString>> promptText(QWidget *context, QString title, QString hint,
                                               PromptOptions options = {});

} // namespace wexa
