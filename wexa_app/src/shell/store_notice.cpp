/*
 * Tells the user that the damaged local store was rebuilt. storeRebuildText composes the message
 * from the rebuild result, makeStoreRebuildDialog puts it into a dialog, and
 * showStoreRebuildNotice opens that dialog and waits for it to close.
 */
#include "store_notice.h"

#include "store_opener.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
constexpr int kNoticeWidth = 400;
}

QString storeRebuildText(const db::StoreRebuild &rebuild)
{
    QString text = QStringLiteral("本机保存的聊天数据已损坏，已为你重建本地数据。"
                                  "登录后，会话和聊天记录会从服务器重新同步。");
    // Saved and lost messages are reported together. With 3 saved, the text says that 3 were
    // recovered and the rest may be lost, or, if no loss is suspected, that 3 were kept. With none
    // saved and no loss suspected, unsent messages are not mentioned.
    if (rebuild.unsentMayBeLost && rebuild.unsentSaved > 0)
        text += QStringLiteral("已找回 %1 条未发送的消息，其余未发送的消息可能已丢失。")
                    .arg(rebuild.unsentSaved);
    else if (rebuild.unsentMayBeLost)
        text += QStringLiteral("未发送的消息未能找回，可能已丢失。");
    else if (rebuild.unsentSaved > 0)
        text += QStringLiteral("%1 条未发送的消息已保留。").arg(rebuild.unsentSaved);
    if (!rebuild.damagedPath.isEmpty())
        text += QStringLiteral("\n\n损坏的文件已保留在：%1")
                    .arg(QDir::toNativeSeparators(rebuild.damagedPath));
    return text;
}

QDialog *makeStoreRebuildDialog(QWidget *context, const db::StoreRebuild &rebuild)
{
    // The parent is the window around context, which then owns the dialog. A null context gives a
    // top-level dialog without a parent.
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("store-rebuilt-dialog"));
    const QString title = QStringLiteral("本地数据已重建");
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(kNoticeWidth);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    auto *heading = new QLabel(title, dialog);
    theme::setRole(heading, "dialogTitle");
    layout->addWidget(heading);
    auto *text = new QLabel(storeRebuildText(rebuild), dialog);
    text->setObjectName(QStringLiteral("store-rebuilt-text"));
    // The path is the user's: never read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // Lets the user select and copy the path of the damaged file.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("知道了"), dialog);
    ok->setObjectName(QStringLiteral("store-rebuilt-ok"));
    theme::setRole(ok, "primary");
    ok->setDefault(true);
    buttons->addWidget(ok);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

// rebuild is taken by value, so the coroutine holds its own copy while it is suspended.
QCoro::Task<void> showStoreRebuildNotice(QWidget *context, db::StoreRebuild rebuild)
{
    QDialog *dialog = makeStoreRebuildDialog(context, rebuild);
    co_await openAndWait(dialog);
}

} // namespace wexa
