/*
 * Brings up the notices and errors shown when the local store is damaged, cannot be written or is
 * full. The rebuild notices are fed hand-made results, and the full disk is a hand-made SQLite
 * exception, so no store has to be harmed for them. Only the login page meets a real failure, as
 * its database path cannot be created.
 */
#include "shots_store.h"

#include "shots_shell.h"

#include "app_database.h"
#include "conversation/composer.h"
#include "conversation/conversation_page.h"
#include "conversation/unsent_bar.h"
#include "shell/login_page.h"
#include "shell/store_notice.h"
#include "store_opener.h"
#include "ui/detached.h"
#include "ui/store_error.h"
#include "ui/transient_message.h"

#include <SQLiteCpp/Exception.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>

#include <sqlite3.h>

namespace wexa::screens
{

namespace
{
// The result is taken by value because both callers are plain functions: their local copy is gone
// once they return the task, while the parameter lives on in this coroutine's frame.
QCoro::Task<QWidget *> rebuiltNotice(db::StoreRebuild rebuild)
{
    runDetached(showStoreRebuildNotice(nullptr, rebuild), QStringLiteral("screen dialog failed: "));
    co_return co_await openedDialog("store-rebuilt-dialog");
}

// A fixed text, so the picture is the same on every machine.
QString damagedPath()
{
    return QStringLiteral("C:/Users/lin/AppData/Roaming/Wexa/wexa.sqlite.damaged-20261217-1412");
}
} // namespace

QCoro::Task<QWidget *> storeRebuiltLost(ScreenEnv &)
{
    // The header overwritten: nothing could be read back.
    db::StoreRebuild rebuild;
    rebuild.damagedPath = damagedPath();
    rebuild.unsentMayBeLost = true;
    return rebuiltNotice(rebuild);
}

// Two unsent messages were saved, and the flag for possible loss keeps its default.
QCoro::Task<QWidget *> storeRebuiltKept(ScreenEnv &)
{
    db::StoreRebuild rebuild;
    rebuild.damagedPath = damagedPath();
    rebuild.unsentSaved = 2;
    return rebuiltNotice(rebuild);
}

QCoro::Task<QWidget *> loginPageUnwritable(ScreenEnv &env)
{
    // A file where the data folder's parent should be: the folder cannot be made.
    const QString blocker = QDir::temp().filePath(QStringLiteral("wexa-screens-blocker"));
    // Opening for writing creates the file. The database path then runs through it as if it were a
    // folder, and no folder can be made below a plain file, whatever the user's rights.
    QFile file(blocker);
    if (file.open(QIODevice::WriteOnly))
        file.close();
    ShellConfig config;
    config.baseUrl = env.baseUrl();
    // The holder is the parent of the database, not the page. The destroyed signal comes after
    // LoginPage's own destructor has run, so the database is still there while the page is taken
    // down.
    auto *holder = new QWidget();
    auto *database = new db::AppDatabase(blocker + QStringLiteral("/Wexa/wexa.sqlite"), holder);
    auto *page = new LoginPage(
        *database, config, [](auto) {}, nullptr);
    // The database goes with the page.
    QObject::connect(page, &QObject::destroyed, holder, &QObject::deleteLater);
    co_return page;
}

// Waits for the page to settle as well, so that the error is not pictured while the rest is still
// changing.
bool loginPageShowsError(QWidget *page)
{
    auto *error = page->findChild<QLabel *>(QStringLiteral("login-error"));
    return loginPageSettled(page) && error && !error->text().isEmpty();
}

void conversationDiskFull(QWidget *page)
{
    auto *conversation = static_cast<ConversationPage *>(page);
    // The draft the full disk refused stays in the composer.
    conversation->composer()->edit()->setPlainText(
        QStringLiteral("周六早上八点南门集合，记得带水和雨衣"));
    // Carries the real result code, so the text comes from the same mapping as for a true failure.
    // If the mapping gives no text, the message is empty.
    const SQLite::Exception full("database or disk is full", SQLITE_FULL);
    showFailure(page, storeSendFailureText(full).value_or(QString()));
}

void conversationAttachmentKept(QWidget *page)
{
    // The cast is unchecked, so the argument must be the conversation page itself, not a navigator
    // around it.
    auto *conversation = static_cast<ConversationPage *>(page);
    // A recording and a picked picture the full disk refused wait above the composer.
    conversation->unsentBar()->keep(
        KeptSend{std::nullopt, QStringLiteral("wexa_voice_1765951200000.wav"), 4200, false});
    // This entry names its attachment kind, while the recording above has none; the fields left
    // out keep their defaults.
    conversation->unsentBar()->keep(
        KeptSend{attachment::Kind::image, QStringLiteral("C:/Users/lin/Pictures/南门.jpg")});
    const SQLite::Exception full("database or disk is full", SQLITE_FULL);
    showFailure(page,
                QStringLiteral("语音发送失败：") + storeSendFailureText(full).value_or(QString()));
}

} // namespace wexa::screens
