/*
 * Asks for the data of a purchase or of a new product in a window-modal dialog and returns what
 * was typed. Both forms share one frame with a title, a scrolling field area and a button row,
 * then add their own fields to it. The results are raw strings, neither trimmed nor parsed, so
 * callers must validate numbers and empty fields. Cancelling yields nullopt.
 */
#include "market_dialogs.h"

#include "ui/dialogs.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QDialog>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace wexa::market
{

namespace
{

// Opens the dialog window-modal; true when it was accepted. A dialog destroyed with its
// window counts as cancelled.
QCoro::Task<bool> accepted(QDialog *dialog)
{
    co_return co_await openAndWait(dialog) == QDialog::Accepted;
}

// Plain pointers without ownership: the layout belongs to the widget tree below the dialog, so
// neither may be used once the dialog is destroyed.
struct Frame {
    QDialog *dialog;
    QVBoxLayout *fields;
};

// The key prefixes the object names, so "buy" gives "buy-dialog". Without a context the dialog has
// no parent window.
Frame makeFrame(QWidget *context, const QString &key, const QString &title, const QString &ok)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(key + QStringLiteral("-dialog"));
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(380);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    auto *heading = new QLabel(title);
    theme::setRole(heading, "dialogTitle");
    layout->addWidget(heading);
    // The fields scroll when the window is short.
    auto *area = new QScrollArea();
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *box = new QWidget();
    auto *fields = new QVBoxLayout(box);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(10);
    area->setWidget(box);
    // Only this area stretches and scrolls; the buttons are added outside it and stay visible in a
    // short window.
    layout->addWidget(area, 1);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    addConfirmButtons(buttons, dialog, ok, key);
    layout->addLayout(buttons);
    return {dialog, fields};
}

QLineEdit *lineField(Frame &frame, const QString &key, const QString &caption,
                     const QString &initial = {})
{
    auto *field = new QLineEdit(initial);
    field->setObjectName(key);
    field->setPlaceholderText(caption);
    field->setAccessibleName(caption);
    // The caption is used three times: as visible label, as placeholder and as accessible name.
    frame.fields->addWidget(labeledField(caption, field));
    return field;
}

QPlainTextEdit *textField(Frame &frame, const QString &key, const QString &caption, int lines)
{
    auto *field = new QPlainTextEdit();
    field->setObjectName(key);
    field->setPlaceholderText(caption);
    field->setAccessibleName(caption);
    // Tab moves on to the next field instead of inserting a tab character, which keeps the form
    // usable by keyboard.
    field->setTabChangesFocus(true);
    // Room for the given number of text lines plus 16 pixels: at a line spacing of 18, two lines
    // give 52. Longer text scrolls inside the field.
    field->setFixedHeight(field->fontMetrics().lineSpacing() * lines + 16);
    frame.fields->addWidget(labeledField(caption, field));
    return field;
}

} // namespace

QCoro::Task<std::optional<PurchaseInput>> askPurchase(QWidget *context)
{
    Frame frame = makeFrame(context, QStringLiteral("buy"), QStringLiteral("确认购买"),
                            QStringLiteral("下单"));
    // QPointer because the fields die with the dialog, which can happen during the wait if its
    // window is closed; the pointer then reads as null.
    QPointer<QLineEdit> quantity = lineField(frame, QStringLiteral("buy-quantity"),
                                             QStringLiteral("数量"), QStringLiteral("1"));
    quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    QPointer<QPlainTextEdit> delivery = textField(frame, QStringLiteral("buy-delivery"),
                                                  QStringLiteral("收货信息（地址/联系方式）"), 2);
    quantity->setFocus();
    // Selecting the preset 1 lets the first typed digit replace it.
    quantity->selectAll();
    // Acceptance is awaited first; only then do the null tests tell whether the fields can still
    // be read.
    if (!co_await accepted(frame.dialog) || !quantity || !delivery)
        co_return std::nullopt;
    co_return PurchaseInput{quantity->text(), delivery->toPlainText()};
}

// descriptionLines sets just the height of the description field, not a limit on its text.
QCoro::Task<std::optional<ProductInput>> askProduct(QWidget *context, int descriptionLines)
{
    Frame frame = makeFrame(context, QStringLiteral("publish"), QStringLiteral("发布商品"),
                            QStringLiteral("发布"));
    QPointer<QLineEdit> name =
        lineField(frame, QStringLiteral("publish-name"), QStringLiteral("商品名称"));
    QPointer<QPlainTextEdit> description = textField(frame, QStringLiteral("publish-description"),
                                                     QStringLiteral("描述"), descriptionLines);
    QPointer<QLineEdit> price =
        lineField(frame, QStringLiteral("publish-price"), QStringLiteral("价格（元）"));
    // A hint for on-screen keyboards, not a filter: other characters can still be typed, so the
    // price may come back as arbitrary text.
    price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QPointer<QLineEdit> stock = lineField(frame, QStringLiteral("publish-stock"),
                                          QStringLiteral("库存"), QStringLiteral("1"));
    stock->setInputMethodHints(Qt::ImhDigitsOnly);
    name->setFocus();
    if (!co_await accepted(frame.dialog) || !name || !description || !price || !stock)
        co_return std::nullopt;
    co_return ProductInput{name->text(), description->toPlainText(), price->text(), stock->text()};
}

} // namespace wexa::market
