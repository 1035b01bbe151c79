#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <optional>

class QDialog;
class QWidget;

namespace wexa
{

// One field of a form dialog.
struct FormField {
    QString key;   // objectName of the input
    QString label; // shown above the input
    QString initial;
    int lines = 1;       // above 1: a multi-line field of that height
    bool number = false; // digits only
    int maxLength = 0;   // 0: no limit
    // When not empty, a row of choice chips after the label (exactly one selected); its value
    // is the chosen text, initial names the one selected at first.
    QStringList choices;
    QString hint; // placeholder text
};

// A scrolling modal form titled title with "取消" and confirmText. The fields' texts in order,
// as typed (not trimmed), when confirmText was pressed; none otherwise.
// Keys: key + "-dialog", key + "-cancel", key + "-ok", and each field's own key.
QCoro::Task<std::optional<QStringList>> askForm(QWidget *context, QString key, QString title,
                                                QList<FormField> fields, QString confirmText);

// A modal message with one or more buttons (the last one filled); the index of the button that
// closed it, -1 when closed otherwise. keepOpen(index) true leaves the dialog open after that
// button's press (a copy button).
// Keys: key + "-dialog", key + "-button-" + index.
QCoro::Task<int> showNotice(QWidget *context, QString key, QString title, QWidget *content,
                            QStringList buttons, std::function<bool(int)> keepOpen = {});

// Runs a window-modal dialog; true when it was accepted. A dialog destroyed meanwhile counts
// as rejected. The dialog is deleted later.
QCoro::Task<bool> runModal(QDialog *dialog);

} // namespace wexa
