#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QDialog;
class QWidget;

namespace wexa
{
namespace db
{
struct StoreRebuild;
}

// The one notice after a damaged store was rebuilt: what happened, what comes back by
// itself, where the damaged file lies and whether unsent messages may be lost.
QString storeRebuildText(const db::StoreRebuild &rebuild);

// The notice as a dialog with one button "知道了" (not yet shown).
// Keys: "store-rebuilt-dialog", "store-rebuilt-text", "store-rebuilt-ok".
QDialog *makeStoreRebuildDialog(QWidget *context, const db::StoreRebuild &rebuild);

// Shows that dialog window-modal and completes when it is closed.
QCoro::Task<void> showStoreRebuildNotice(QWidget *context, db::StoreRebuild rebuild);

} // namespace wexa
