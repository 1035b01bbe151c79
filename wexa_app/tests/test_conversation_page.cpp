// The conversation screen against a real wexa-server with two signed-in people: sending text,
// replies and mentions; a pushed message appearing and being read, only while on screen; the
// message menu; the attachments table; paging older history in without moving what is on
// screen.
#include "api_exception.h"
#include "chat_dao.h"
#include "chat_service.h"
#include "conversation/action_sheet.h"
#include "conversation/bubble_rules.h"
#include "conversation/composer.h"
#include "conversation/conversation_page.h"
#include "conversation/message_list_model.h"
#include "conversation/message_list_view.h"
#include "conversation/unsent_bar.h"
#include "format.h"
#include "media/hold_to_talk_button.h"
#include "media/video_player_page.h"
#include "rest_client.h"
#include "run_task.h"
#include "server_process.h"
#include "ui/detached.h"
#include "ui/long_press.h"
#include "ui/transient_message.h"

#include "app_database.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace wexa;
using wexa::testing::runTask;
using wexa::testing::waitUntil;

// Lets the enum travel through QVariant, which the data columns and QFETCH need. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(wexa::attachment::Kind)

namespace
{

// Phone and password are kept because openClient logs in again with them; auth holds the user id
// and number that the tests address the person by.
struct Account {
    QString phone;
    QString password;
    AuthData auth;
};

// One signed-in device with its own directory, database and service. Members are destroyed in
// reverse order, so the service goes before the database it was opened on, and the database before
// its directory.
struct Client {
    QTemporaryDir dir;
    std::unique_ptr<db::AppDatabase> db;
    std::unique_ptr<ChatService> service;
    QStringList notified; // the bodies of the notifications shown
    // On a Client reference, client-> reaches the service, as in client->session(), while
    // client.db reaches the field. On a unique_ptr the arrow stops at the Client, hence
    // _mine->service.
    ChatService *operator->() { return service.get(); }
};

// Each word gives eight hex digits with leading zeros kept, so 4 words give an id of 32
// characters.
QString randomHex(int words)
{
    QString id;
    for (int i = 0; i < words; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                       QLatin1Char('0'));
    return id;
}

DeviceInfo deviceOf(const QString &id)
{
    return DeviceInfo{id, QStringLiteral("windows"), QStringLiteral("test")};
}

// Clicks the entry with that key on the open sheet; false when there is none.
bool chooseOnSheet(QWidget *window, const QString &key)
{
    // Filled in by the condition below, so the button found by the last poll is still at hand
    // after the wait.
    QPushButton *button = nullptr;
    waitUntil([&] {
        button = window->findChild<QPushButton *>(key);
        return button && button->isVisible();
    });
    if (!button)
        return false;
    button->click();
    return true;
}

// The object names in the order findChildren gives them, without the cancel button. No sheet gives
// an empty list, so callers poll until the list is not empty before they compare it.
QStringList sheetKeys(QWidget *window, const QString &sheetKey)
{
    QStringList keys;
    auto *sheet = window->findChild<ActionSheet *>(sheetKey);
    if (!sheet)
        return keys;
    for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
        if (button->objectName() != u"sheet-cancel")
            keys.append(button->objectName());
    }
    return keys;
}

// Gives text only while the message is visible; one that has already been hidden counts as none.
QString shownText(QWidget *page)
{
    const TransientMessage *message = TransientMessage::of(page);
    return message && message->isVisible() ? message->text() : QString();
}

// Writes the head and lets resize pad the file with zeros to the exact size, so a file of 100 MB
// needs no such buffer in memory. The file is closed on return, before anyone reads it. A file
// that cannot be opened gives an empty path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &head,
                  qint64 size)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(head);
    file.resize(size);
    return file.fileName();
}

// A real picture: padded files made from it still decode, as decoders stop at its end.
QByteArray pngBytes()
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.save(&buffer, "PNG");
    return png;
}

// Takes the system's "open" for file URLs, so that nothing is launched.
class OpenedFiles : public QObject
{
    Q_OBJECT
public:
    // Qt calls the handler by its method name, so open must stay invokable and take one QUrl.
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The handler must be taken back before this object goes, or the next file URL would be sent
    // to a destroyed receiver.
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    Q_INVOKABLE void open(const QUrl &url) { paths.append(url.toLocalFile()); }
    QStringList paths;
};

} // namespace

// Two people on one server: _mine feeds the pages under test, while _theirs sends messages and
// shows what the other side sees. The tests share the conversation _direct and its growing
// history, so they look for texts of their own or for the newest own message and compare counts
// with a value taken beforehand.
class ConversationPageTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<wexa::testing::ServerProcess> _server;
    QTemporaryDir _dataDir;
    Account _me;
    Account _peer;
    std::unique_ptr<Client> _mine;
    std::unique_ptr<Client> _theirs;
    QString _direct;

    // Registers a new person: 136 and eight random digits with zeros kept make an 11-digit number,
    // and the code comes from the server's own reply, so no text message has to be received.
    Account registerAccount(const QString &nickname)
    {
        RestClient rest(_server->baseUrl());
        Account account;
        account.phone = QStringLiteral("136") +
                        QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(100000000), 8,
                                                 10, QLatin1Char('0'));
        account.password = QStringLiteral("pw-") + account.phone;
        const Json sent = runTask(rest.sendRegisterCode(account.phone));
        const QString code = QString::fromStdString(sent.at("dev_code").get<std::string>());
        account.auth = runTask(
            rest.registerAccount(account.phone, account.password, code, deviceOf(randomHex(4))));
        // The answer replaces the user from the registration, so that auth.user carries the
        // nickname the tests look for.
        account.auth.user = runTask(rest.updateNickname(account.auth.access, nickname));
        return account;
    }

    // Logs the account in as a new device with an id of its own and opens the service on a fresh
    // database. It returns once the conversation list has been refreshed and the channel is ready,
    // so that pushes reach the client from the first test on.
    std::unique_ptr<Client> openClient(const Account &account)
    {
        auto client = std::make_unique<Client>();
        client->db = std::make_unique<db::AppDatabase>(client->dir.filePath("wexa.sqlite"));
        const QString deviceId = randomHex(4);
        RestClient rest(_server->baseUrl());
        const AuthData auth =
            runTask(rest.login(account.phone, account.password, deviceOf(deviceId)));
        AuthSession session;
        session.baseUrl = _server->baseUrl();
        session.accessToken = auth.access;
        session.refreshToken = auth.refresh;
        session.userId = auth.user.id;
        session.wexaNo = auth.user.wexaNo;
        session.account = auth.user.account;
        session.nickname = auth.user.nickname;
        session.deviceId = deviceId;
        session.platform = QStringLiteral("windows");
        ChatService::Options options;
        options.dataDir = client->dir.path();
        // Captures the address of the list and not the local pointer. The unique_ptr is moved out
        // on return, but the Client it owns stays at the same address.
        options.notifier = [notified = &client->notified](const QString &, const QString &body) {
            notified->append(body);
        };
        client->service =
            runTask(ChatService::open(*client->db, session, std::move(options)), 30000);
        runTask(client->service->listRefreshed());
        const bool ready =
            waitUntil([&] { return client->service->wsState().value() == WsState::ready; }, 20000);
        // QVERIFY returns without a value and cannot be used in a function that returns one. The
        // warning names the cause, and a test that waits for a push fails later.
        if (!ready)
            qWarning("channel not ready");
        return client;
    }

    // The stored messages of one conversation, newest first. newestOwn and the checks of the
    // latest rows depend on that order.
    static QList<db::Message> stored(Client &client, const QString &conversationId)
    {
        return runTask(client.db->chatDao().searchMessages(conversationId, QString()));
    }

    // The first row sent by this client's user is the newest own one, also when the peer has
    // written since.
    static std::optional<db::Message> newestOwn(Client &client, const QString &conversationId)
    {
        for (const db::Message &m : stored(client, conversationId)) {
            if (m.senderId == client->session().userId)
                return m;
        }
        return std::nullopt;
    }

    // The store gets no new page, as on a full disk, and every new message row needs some: it
    // brings 16 MiB of ballast along. full false lifts the limit again.
    static void setStoreFull(Client &client, bool full)
    {
        // The temporary trigger and the page limit belong to the database connection and not to
        // the file, so they are set through the same AppDatabase that the service stores its
        // messages with.
        runTask(client.db->run([full](db::DbConnection &c) {
            SQLite::Database &d = c.database();
            if (full) {
                // The table is made while there is still room. The trigger then adds 16777216
                // bytes to each message, which is 4096 pages of 4096 bytes, so pages left free in
                // the file cannot quietly take the new row in.
                d.exec(R"(CREATE TABLE IF NOT EXISTS "ballast" ("b" BLOB))");
                d.exec(R"(CREATE TEMP TRIGGER IF NOT EXISTS "ballast_per_message" AFTER INSERT)"
                       R"( ON main."messages" BEGIN)"
                       R"( INSERT INTO "ballast" VALUES (zeroblob(16777216)); END)");
            } else {
                // The trigger goes first, as it writes into the table: without the table each new
                // message would fail. Dropping the table gives its pages back.
                d.exec(R"(DROP TRIGGER IF EXISTS temp."ballast_per_message")");
                d.exec(R"(DROP TABLE IF EXISTS "ballast")");
            }
            // Read after the table was created, so that its pages are counted. The limit then
            // equals the present size and the file cannot grow by a single page. The other value
            // is a ceiling far above what the tests store.
            const qint64 pages = full ? d.execAndGet("PRAGMA page_count").getInt64() : 1073741823;
            d.exec("PRAGMA max_page_count = " + std::to_string(pages));
        }));
    }

    // Counts exact matches in all conversations, so callers pass the stored form made by
    // textContent and not the bare text.
    static int storedWithContent(Client &client, const QString &content)
    {
        return runTask(client.db->run([content](db::DbConnection &c) {
            auto query = c.prepare(R"(SELECT COUNT(*) FROM "messages" WHERE "content" = ?)");
            db::bindText(*query, 1, content);
            query->executeStep();
            return query->getColumn(0).getInt();
        }));
    }

    // Shows the page as a window of its own with a fixed size and waits for the first delivery, so
    // that a test can read rows right after the call. A missing delivery only warns, because
    // QVERIFY cannot be used here.
    std::unique_ptr<ConversationPage> openPage(const QString &conversationId,
                                               const QString &title = QStringLiteral("会话"))
    {
        auto page = std::make_unique<ConversationPage>(*_mine->service, conversationId, title);
        page->resize(900, 700);
        page->show();
        if (!waitUntil([&] { return page->hasDelivered(); }, 20000))
            qWarning("no delivery");
        return page;
    }

    // Compares with the stored form of the text and returns the first match from the top, or -1. A
    // text used twice in a conversation would give the older row, so each test sends its own
    // wording.
    static int rowWithText(ConversationPage &page, const QString &text)
    {
        for (int row = 0; row < page.model()->rowCount(); ++row) {
            if (page.model()->messageAt(row).content == textContent(text))
                return row;
        }
        return -1;
    }

private Q_SLOTS:
    // The order is fixed: both accounts exist before the clients log in, and the peer's number
    // must be known before the direct conversation is started. The test data directory is set
    // before all of it.
    void initTestCase()
    {
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_dataDir.path()));
        _server = std::make_unique<wexa::testing::ServerProcess>();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
        _me = registerAccount(QStringLiteral("林晓"));
        _peer = registerAccount(QStringLiteral("陈思远"));
        _mine = openClient(_me);
        _theirs = openClient(_peer);
        _direct = runTask(_mine->service->startDirect(_peer.auth.user.wexaNo));
        // While the peer does not know the conversation, the comma expression runs a refresh and
        // yields false, so the next poll looks again. The last check covers a refresh that brought
        // it just as the time ran out.
        QVERIFY(waitUntil(
                    [&] {
                        return _theirs->service->convDto(_direct).has_value() ||
                               (runTask(_theirs->service->refreshConversations()), false);
                    },
                    20000) ||
                _theirs->service->convDto(_direct).has_value());
    }

    // The services are disposed while their databases and the server are still there, and the
    // server goes last. The null checks matter when initTestCase stopped halfway.
    void cleanupTestCase()
    {
        for (Client *client : {_mine.get(), _theirs.get()}) {
            if (client && client->service)
                runTask(client->service->dispose());
        }
        _mine.reset();
        _theirs.reset();
        _server.reset();
    }

    // A pushed message shows up and is read (the peer sees the read mark); replying from the
    // menu, Enter sends and clears, Shift+Enter breaks the line, blank text sends nothing.
    void pushReadAndReply()
    {
        auto page = openPage(_direct);
        // The page was opened with the title 会话, so the nickname shows that the title is taken
        // from the conversation itself.
        QCOMPARE(page->titleText(), QStringLiteral("陈思远"));
        QVERIFY(page->presenceText() == u"在线" || page->presenceText() == u"离线");

        runTask(_theirs->service->sendText(_direct, QStringLiteral("周六去爬山吗")));
        QVERIFY(waitUntil([&] { return rowWithText(*page, QStringLiteral("周六去爬山吗")) >= 0; },
                          20000));
        const int row = rowWithText(*page, QStringLiteral("周六去爬山吗"));
        const db::Message pushed = page->model()->messageAt(row);
        // Both ids are optional on a message; the seq is checked here because the lines below
        // dereference it.
        QVERIFY(pushed.seq);
        QVERIFY(waitUntil([&] { return page->reportedReadSeq() >= *pushed.seq; }));
        // First the page reports the message as read, then the mark travels through the server to
        // the peer's client, which needs the longer wait.
        QVERIFY(waitUntil(
            [&] { return _theirs->service->peerRead().value().value(_direct) >= *pushed.seq; },
            20000));

        // Reply through the menu.
        runDetachedMenu(*page, row);
        QVERIFY(chooseOnSheet(page.get(), QStringLiteral("message-menu-reply")));
        // The click only makes the choice. The reply target is set when the detached menu goes on,
        // so it is waited for.
        QVERIFY(waitUntil([&] { return page->replyTarget().has_value(); }));
        auto *replyText = page->findChild<QLabel *>(QStringLiteral("conversation-reply-text"));
        QCOMPARE(replyText->text(), QStringLiteral("回复 陈思远：周六去爬山吗"));

        ComposerEdit *edit = page->composer()->edit();
        edit->setFocus();
        // Blank text: nothing is sent and the reply target stays.
        QTest::keyClicks(edit, QStringLiteral("   "));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(page->replyTarget().has_value());
        edit->clear();

        // The Chinese text is inserted directly; key events are kept for Return, whose handling
        // with and without Shift is what is tested.
        edit->insertPlainText(QStringLiteral("去"));
        QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
        edit->insertPlainText(QStringLiteral("几点？"));
        QCOMPARE(edit->toPlainText(), QStringLiteral("去\n几点？"));
        QCOMPARE(edit->lineCount(), 2);
        QTest::keyClick(edit, Qt::Key_Return);
        // Composer, reply target and reply bar are cleared as soon as the key is handled, before
        // the message is known to be sent; only the status is waited for.
        QCOMPARE(edit->toPlainText(), QString());
        QVERIFY(!page->replyTarget());
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("conversation-reply-bar"))->isVisible());
        QVERIFY(waitUntil([&] {
            const auto own = newestOwn(*_mine, _direct);
            return own && own->content == textContent(QStringLiteral("去\n几点？")) &&
                   own->status == u"sent";
        }));
        const db::Message reply = *newestOwn(*_mine, _direct);
        // The reply refers to the server's msgId, which both sides know, and not to the sender's
        // clientMsgId.
        QCOMPARE(reply.replyTo, *pushed.msgId);
        // The quote box names the quoted message; the read mark sits under the newest own one.
        QVERIFY(waitUntil([&] { return page->model()->readMarkClientId() == reply.clientMsgId; }));
        const int replyRow = page->model()->rowOfClientId(reply.clientMsgId);
        QCOMPARE(page->model()->infoAt(replyRow).quoteText.value_or(QString()),
                 QStringLiteral("陈思远：周六去爬山吗"));
        QVERIFY(page->model()->infoAt(replyRow).readMark);
    }

    // The menu per message, then recall and delete from it.
    void messageMenu()
    {
        auto page = openPage(_direct);
        runTask(_theirs->service->sendText(_direct, QStringLiteral("别人的消息")));
        runTask(_mine->service->sendText(_direct, QStringLiteral("自己的消息")));
        // An own message may be listed before the server has confirmed it. Waiting for its seq
        // makes sure that the menu is opened on a message that was sent.
        QVERIFY(waitUntil(
            [&] {
                return rowWithText(*page, QStringLiteral("别人的消息")) >= 0 &&
                       rowWithText(*page, QStringLiteral("自己的消息")) >= 0 &&
                       page->model()
                           ->messageAt(rowWithText(*page, QStringLiteral("自己的消息")))
                           .seq;
            },
            20000));
        // The two lists differ in one place: report for the other person's message, recall for
        // one's own. The comparison covers the order too.
        const QStringList others = {"message-menu-copy", "message-menu-forward",
                                    "message-menu-reply", "message-menu-report",
                                    "message-menu-delete"};
        const QStringList own = {"message-menu-copy", "message-menu-forward", "message-menu-reply",
                                 "message-menu-recall", "message-menu-delete"};
        for (const auto &[text, keys] : {std::pair{QStringLiteral("别人的消息"), others},
                                         std::pair{QStringLiteral("自己的消息"), own}}) {
            runDetachedMenu(*page, rowWithText(*page, text));
            QVERIFY(waitUntil(
                [&] { return !sheetKeys(page.get(), QStringLiteral("message-menu")).isEmpty(); }));
            QCOMPARE(sheetKeys(page.get(), QStringLiteral("message-menu")), keys);
            QVERIFY(chooseOnSheet(page.get(), QStringLiteral("sheet-cancel")));
            // The closed sheet has to be gone before the next round, or sheetKeys could find it
            // and read the old entries.
            QVERIFY(waitUntil([&] { return !page->findChild<ActionSheet *>(); }));
        }

        // Recall asks first, then the bubble becomes a line without a menu.
        runDetachedMenu(*page, rowWithText(*page, QStringLiteral("自己的消息")));
        QVERIFY(chooseOnSheet(page.get(), QStringLiteral("message-menu-recall")));
        QDialog *dialog = nullptr;
        QVERIFY(waitUntil([&] {
            // Looked up from the window and not from the page, since the dialog may belong to
            // either. Visibility is part of the condition because the button is clicked next.
            dialog = page->window()->findChild<QDialog *>(QStringLiteral("confirm-dialog"));
            return dialog && dialog->isVisible();
        }));
        dialog->findChild<QPushButton *>(QStringLiteral("confirm-ok"))->click();
        // The recalled message can no longer be found by its text, so the rows are searched for
        // the line that takes its place.
        QVERIFY(waitUntil(
            [&] {
                for (int row = 0; row < page->model()->rowCount(); ++row) {
                    const auto info = page->model()->infoAt(row);
                    if (info.line && info.lineText == u"你撤回了一条消息")
                        return true;
                }
                return false;
            },
            20000));

        // Delete removes the row from this device only.
        runDetachedMenu(*page, rowWithText(*page, QStringLiteral("别人的消息")));
        QVERIFY(chooseOnSheet(page.get(), QStringLiteral("message-menu-delete")));
        QVERIFY(waitUntil([&] { return rowWithText(*page, QStringLiteral("别人的消息")) < 0; }));
        QCOMPARE(shownText(page.get()), QStringLiteral("已在本机删除"));
    }

    // Pressing and holding a bubble opens the same menu as a right-click, also when the
    // text's selectable copy lies over it (the second hold); the release is no tap.
    void longPressOpensTheMenu()
    {
        auto page = openPage(_direct);
        runTask(_theirs->service->sendText(_direct, QStringLiteral("长按这条")));
        QVERIFY(
            waitUntil([&] { return rowWithText(*page, QStringLiteral("长按这条")) >= 0; }, 20000));
        MessageListView *list = page->listView();
        // The row has to be on screen, since visualRect gives viewport coordinates and the press
        // below needs a point inside the viewport.
        list->scrollToNewest();
        const int row = rowWithText(*page, QStringLiteral("长按这条"));
        const QRect rect = list->visualRect(page->model()->index(row));
        QPoint onText;
        // Where the text begins depends on the bubble, so the middle line of the row is walked in
        // steps of 4 pixels until partAt reports text.
        for (int x = rect.left(); x < rect.right() && onText.isNull(); x += 4) {
            const QPoint at(x, rect.center().y());
            if (list->partAt(at) == MessageListView::Part::text)
                onText = at;
        }
        QVERIFY(!onText.isNull());
        const QStringList others = {"message-menu-copy", "message-menu-forward",
                                    "message-menu-reply", "message-menu-report",
                                    "message-menu-delete"};
        for (int hold = 0; hold < 2; ++hold) {
            // Looked up again for each hold: a widget lying over the text would get the user's
            // press, so the press goes to it and not to the viewport beneath. The point is then
            // mapped into that widget.
            QWidget *target = list->viewport()->childAt(onText);
            target = target ? target : list->viewport();
            const QPoint local = target->mapFrom(list->viewport(), onText);
            QTest::mousePress(target, Qt::LeftButton, {}, local);
            // The button is still down here: the menu has to open during the hold, and the release
            // comes after it.
            QVERIFY(waitUntil(
                [&] { return !sheetKeys(page.get(), QStringLiteral("message-menu")).isEmpty(); }));
            QCOMPARE(sheetKeys(page.get(), QStringLiteral("message-menu")), others);
            QTest::mouseRelease(target, Qt::LeftButton, {}, local);
            QVERIFY(chooseOnSheet(page.get(), QStringLiteral("sheet-cancel")));
            QVERIFY(waitUntil([&] { return !page->findChild<ActionSheet *>(); }));
        }
        // A press released at once opens nothing.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onText);
        // Waits 200 ms beyond the hold time, so a timer that the short press had left running
        // would have opened the menu by now.
        QTest::qWait(LongPress::kHoldMs + 200);
        QVERIFY(!page->findChild<ActionSheet *>());
    }

    // Mentions in a group go into the text and the message's mention list.
    void mentionInGroup()
    {
        // A group with the peer as the one other member, so the first entry of the mention sheet
        // can be nobody else.
        const QString group =
            runTask(_mine->service->createGroup(QStringLiteral("爬山群"), {_peer.auth.user.id}));
        auto page = openPage(group, QStringLiteral("爬山群"));
        QCOMPARE(page->titleText(), QStringLiteral("爬山群"));
        QCOMPARE(page->presenceText(), QString());
        auto *mention = page->findChild<QWidget *>(QStringLiteral("conversation-mention"));
        QVERIFY(mention->isVisible());
        page->composer()->edit()->insertPlainText(QStringLiteral("看这里"));
        QTest::mouseClick(mention, Qt::LeftButton);
        QVERIFY(chooseOnSheet(page.get(), QStringLiteral("mention-0")));
        QVERIFY(waitUntil([&] { return !page->mentionSet().isEmpty(); }));
        // The mention is set off by a space on both sides. The trailing one is gone from the
        // message that is stored below.
        QCOMPARE(page->composer()->text(), QStringLiteral("看这里 @陈思远 "));
        QCOMPARE(page->mentionSet(), QStringList{_peer.auth.user.id});
        QTest::keyClick(page->composer()->edit(), Qt::Key_Return);
        // Emptied together with the composer, or the next message would mention the same person
        // again.
        QVERIFY(page->mentionSet().isEmpty());
        QVERIFY(waitUntil([&] {
            const auto own = newestOwn(*_mine, group);
            return own && own->content == textContent(QStringLiteral("看这里 @陈思远"));
        }));
        QVERIFY(newestOwn(*_mine, group)->mentions.contains(_peer.auth.user.id));
    }

    // Each row names a kind, a file to make, the message expected on the page and the type
    // expected in the store. A type of 0 means that nothing may be stored. The limits are tested
    // at their edges.
    void attachments_data()
    {
        QTest::addColumn<attachment::Kind>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("sentType");
        using K = attachment::Kind;
        // A real picture, padded to the size wanted: decoders stop at its end.
        const QByteArray png = pngBytes();
        // The literal is split because a hex escape takes in as many hex digits as follow, and the
        // f of ftyp is one. The length is given because the zero bytes would otherwise end the
        // data at once.
        const QByteArray mp4("\0\0\0\x18"
                             "ftypisom",
                             12);
        // 20 MB is 20 x 1024 x 1024 = 20971520 bytes. That size still passes, and the next row
        // with 20971521 does not.
        QTest::newRow("image of exactly 20 MB is sent")
            << K::image << "a.png" << png << qint64(20971520) << QString() << int(kImageMessage);
        QTest::newRow("image one byte over") << K::image << "b.png" << png << qint64(20971521)
                                             << QStringLiteral("图片不能超过 20MB") << 0;
        // 100 x 1048576 = 104857600, so this is one byte above the limit for videos.
        QTest::newRow("video one byte over") << K::video << "c.mp4" << mp4 << qint64(104857601)
                                             << QStringLiteral("视频不能超过 100MB") << 0;
        QTest::newRow("small video is sent")
            << K::video << "d.mp4" << mp4 << qint64(4096) << QString() << int(kVideoMessage);
        QTest::newRow("empty file") << K::file << "e.txt" << QByteArray() << qint64(0)
                                    << QStringLiteral("文件为空，无法发送") << 0;
        // 50 x 1048576 = 52428800, plus one byte.
        QTest::newRow("file one byte over")
            << K::file << "f.bin" << QByteArray("x") << qint64(52428801)
            << QStringLiteral("文件不能超过 50MB") << 0;
        QTest::newRow("file is sent with its name")
            << K::file << "报告.pdf" << QByteArray("%PDF-1.4") << qint64(2048) << QString()
            << int(kFileMessage);
        // Without a name no file is made and the picker returns no path, which must end quietly:
        // no message and nothing stored.
        QTest::newRow("picker cancelled")
            << K::image << "" << QByteArray() << qint64(0) << QString() << 0;
        // The name "!" makes the picker below throw instead of returning a path; the text of the
        // exception ends up in the message.
        QTest::newRow("picker failed") << K::file << "!" << QByteArray() << qint64(0)
                                       << QStringLiteral("选择文件失败：no access") << 0;
    }

    void attachments()
    {
        QFETCH(attachment::Kind, kind);
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        QFETCH(qint64, size);
        QFETCH(QString, text);
        QFETCH(int, sentType);
        QTemporaryDir files;
        QString path;
        if (!name.isEmpty() && name != u"!")
            path = writeFile(files, name, head, size);
        auto page = openPage(_direct);
        // The lambda refers to locals of this test, which works because the page that holds it is
        // destroyed before them.
        page->setFilePicker([&](attachment::Kind) -> QString {
            if (name == u"!")
                throw std::runtime_error("no access");
            return path;
        });
        const int before = stored(*_mine, _direct).size();
        runTask(page->attach(kind), 60000);
        // The page may remove the upload overlay a little after the task has ended, so its absence
        // is checked at once and then polled for.
        QVERIFY(
            !page->window()->findChild<QWidget *>(QStringLiteral("conversation-upload-modal")) ||
            waitUntil([&] {
                return !page->window()->findChild<QWidget *>(
                    QStringLiteral("conversation-upload-modal"));
            }));
        QCOMPARE(shownText(page.get()), text);
        // For a refusal, the message checked above and an unchanged number of stored rows are the
        // whole expectation.
        if (sentType == 0) {
            QCOMPARE(stored(*_mine, _direct).size(), before);
            return;
        }
        const auto own = newestOwn(*_mine, _direct);
        QVERIFY(own);
        QCOMPARE(own->type, sentType);
        // The user's file name has to survive the upload: 报告.pdf is stored as [文件] 报告.pdf.
        if (kind == attachment::Kind::file)
            QCOMPARE(textOf(own->content), QStringLiteral("[文件] ") + name);
    }

    // A tapped file opens under its media id plus its own name's extension, so the system
    // can choose a program; types that run code are not opened, with a message. A tapped
    // video plays on the video page.
    void openingFilesAndVideos_data()
    {
        // The suffix column also carries two markers: "-" when nothing may be opened and "video"
        // when the player is expected. Backup.TAR.GZ keeps just .gz, and a.p$f gets no extension
        // because of its $ sign.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix"); // of the opened file; "-" when nothing opens
        QTest::newRow("pdf") << "报告.pdf"
                             << ".pdf";
        QTest::newRow("last extension, lower-cased") << "Backup.TAR.GZ"
                                                     << ".gz";
        QTest::newRow("no extension") << "说明"
                                      << "";
        QTest::newRow("extension that is not plain") << "a.p$f"
                                                     << "";
        QTest::newRow("program") << "setup.exe"
                                 << "-";
        QTest::newRow("script") << "install.SH"
                                << "-";
        QTest::newRow("video") << "clip.mp4"
                               << "video";
    }

    // Sends a real file first and then taps its bubble, so upload, message content and opening are
    // covered in one pass. Sending a program is allowed; it is the tap that is refused.
    void openingFilesAndVideos()
    {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        const bool video = suffix == u"video";
        QTemporaryDir files;
        // The name is part of the content, so the comparison at the end shows that the right file
        // was opened and not one left from an earlier row.
        const QByteArray body = video ? QByteArray("\0\0\0\x18"
                                                   "ftypisom",
                                                   12)
                                      : QByteArray("content of ") + name.toUtf8();
        const QString path = writeFile(files, name, body, 4096);
        auto page = openPage(_direct);
        runTask(
            page->sendAttachment(video ? attachment::Kind::video : attachment::Kind::file, path),
            60000);
        const auto own = newestOwn(*_mine, _direct);
        QVERIFY(own && own->status == u"sent");
        const QString fileId = bubble::contentValuesOf(own->content).fileId;
        QVERIFY(!fileId.isEmpty());
        int row = -1;
        // The condition assigns row itself, so the index found by the successful poll is used for
        // the tap.
        QVERIFY(
            waitUntil([&] { return (row = page->model()->rowOfClientId(own->clientMsgId)) >= 0; }));

        // Registered just before the tap. Being a local, it takes the handler back on each of the
        // ways out below.
        OpenedFiles opened;
        runTask(page->tapBubble(row), 30000);
        if (video) {
            VideoPlayerPage *player = nullptr;
            // The player is a window of its own and no child of the page, so it is searched for
            // among the top-level widgets. It is deleted afterwards, so that no later search finds
            // it.
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<VideoPlayerPage *>(top))
                    player = found;
            }
            QVERIFY(player && player->isVisible());
            QCOMPARE(QFileInfo(player->path()).fileName(), fileId);
            delete player;
            return;
        }
        if (suffix == u"-") {
            QVERIFY(opened.paths.isEmpty());
            QCOMPARE(shownText(page.get()), QStringLiteral("此类文件不能直接打开"));
            return;
        }
        QCOMPARE(opened.paths.size(), 1);
        const QFileInfo file(opened.paths.first());
        // The file name is built from the media id and the checked extension; the sender's own
        // name does not appear in it.
        QCOMPARE(file.fileName(), fileId + suffix);
        QFile read(file.filePath());
        QVERIFY(read.open(QIODevice::ReadOnly));
        // The file was padded to 4096 bytes, so only the part that was written on purpose is
        // compared.
        QCOMPARE(read.read(body.size()), body);
    }

    // The composer's hold-to-talk area sends a finished note with its duration and removes
    // the recorded file.
    void voiceNoteFromTheComposer()
    {
        QTemporaryDir files;
        // The header contains zero bytes, so its length of 16 is given explicitly.
        const QString path = writeFile(files, QStringLiteral("note.wav"),
                                       QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16), 4096);
        auto page = openPage(_direct);
        auto *hold = page->findChild<HoldToTalkButton *>();
        QVERIFY(hold);
        // The signal is emitted by hand, so the test needs no microphone; from here on the page
        // acts as after a real recording of 1500 ms.
        Q_EMIT hold->recorded(path, 1500);
        QVERIFY(waitUntil(
            [&] {
                const auto own = newestOwn(*_mine, _direct);
                return own && own->type == 3 && own->status == u"sent";
            },
            20000));
        const auto own = newestOwn(*_mine, _direct);
        // The duration is part of the message content, which is where the receiver gets it from.
        QVERIFY(own->content.contains(QStringLiteral("1500")));
        QVERIFY(!QFile::exists(path));
    }

    // A refusal of the upload shows the server's text; nothing is stored.
    void attachmentUploadFails()
    {
        QTemporaryDir files;
        // Not an image: the server refuses it.
        const QString path = writeFile(files, QStringLiteral("fake.png"), "not an image", 64);
        auto page = openPage(_direct);
        page->setFilePicker([&](attachment::Kind) { return path; });
        const int before = stored(*_mine, _direct).size();
        runTask(page->attach(attachment::Kind::image), 30000);
        const QString shown = shownText(page.get());
        // Either wording is accepted, as long as it is one of the page's two forms for a failed
        // send.
        QVERIFY2(shown.startsWith(QStringLiteral("出错了（")) ||
                     shown.startsWith(QStringLiteral("图片发送失败：")),
                 qPrintable(shown));
        QCOMPARE(stored(*_mine, _direct).size(), before);
    }

    // A full disk: the text, its reply target and its mentions stay in the composer, nothing
    // is stored or sent, and the same press sends it once there is room again.
    void fullDiskKeepsTheDraft()
    {
        auto page = openPage(_direct);
        runTask(_theirs->service->sendText(_direct, QStringLiteral("要带伞吗")));
        QVERIFY(
            waitUntil([&] { return rowWithText(*page, QStringLiteral("要带伞吗")) >= 0; }, 20000));
        const db::Message quoted =
            page->model()->messageAt(rowWithText(*page, QStringLiteral("要带伞吗")));
        // The target is set directly, because the way through the menu is covered by
        // pushReadAndReply.
        page->setReplyTarget(quoted);
        // Larger than a page: storing it needs new pages, which the full store refuses.
        const QString text = QStringLiteral("满盘") + QString(30000, QLatin1Char('x'));
        ComposerEdit *edit = page->composer()->edit();
        edit->setPlainText(text);
        // Filled up only after the peer's message has arrived, since that one has to be stored as
        // well.
        setStoreFull(*_mine, true);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(waitUntil(
            [&] { return shownText(page.get()) == QStringLiteral("磁盘空间不足，消息未发送"); },
            20000));
        QCOMPARE(edit->toPlainText(), text);
        QVERIFY(page->replyTarget().has_value());
        QCOMPARE(page->replyTarget()->clientMsgId, quoted.clientMsgId);
        // Counted by content over the whole table, so a row left with any status would show up
        // here.
        QCOMPARE(storedWithContent(*_mine, textContent(text)), 0);

        setStoreFull(*_mine, false);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->toPlainText(), QString());
        QVERIFY(waitUntil(
            [&] {
                const auto own = newestOwn(*_mine, _direct);
                return own && own->content == textContent(text) && own->status == u"sent";
            },
            20000));
        QCOMPARE(newestOwn(*_mine, _direct)->replyTo, *quoted.msgId);
        // Exactly one row: the refused attempt must not have been queued and sent a second time.
        QCOMPARE(storedWithContent(*_mine, textContent(text)), 1);
    }

    // A full disk keeps what the user picked, pasted, dropped or recorded: nothing is stored,
    // the bar above the composer holds it, and "重新发送" sends it once there is room again.
    // Files the app made are removed once sent; the user's own files never are.
    void fullDiskKeepsTheAttachment_data()
    {
        // how chooses the way in, names lists the files to make, failure is the message on the
        // page, kept is the label of the bar, and sentTypes gives the types in the order they are
        // finally sent. A pasted image has no file name, so its label shows just the kind, and a
        // note of 1500 ms is shown as 2''.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QList<int>>("sentTypes");
        const QString full = QStringLiteral("磁盘空间不足，消息未发送");
        QTest::newRow("picked image")
            << "pick" << QStringList{"照片.png"} << QStringLiteral("图片发送失败：") + full
            << QStringLiteral("未发送：[图片] 照片.png") << QList<int>{kImageMessage};
        QTest::newRow("picked video")
            << "pick" << QStringList{"clip.mp4"} << QStringLiteral("视频发送失败：") + full
            << QStringLiteral("未发送：[视频] clip.mp4") << QList<int>{kVideoMessage};
        QTest::newRow("picked file")
            << "pick" << QStringList{"报告.pdf"} << QStringLiteral("文件发送失败：") + full
            << QStringLiteral("未发送：[文件] 报告.pdf") << QList<int>{kFileMessage};
        QTest::newRow("pasted image")
            << "paste" << QStringList() << QStringLiteral("图片发送失败：") + full
            << QStringLiteral("未发送：[图片]") << QList<int>{kImageMessage};
        QTest::newRow("voice note")
            << "voice" << QStringList{"note.wav"} << QStringLiteral("语音发送失败：") + full
            << QStringLiteral("未发送：语音 2''") << QList<int>{kVoiceMessage};
        // The first refusal keeps the rest untried, in their order.
        QTest::newRow("dropped files") << "drop" << QStringList{"a.png", "b.pdf", "c.mp4"}
                                       << QStringLiteral("图片发送失败：") + full
                                       << QStringLiteral("未发送：[图片] a.png 等 3 项")
                                       << QList<int>{kImageMessage, kFileMessage, kVideoMessage};
    }

    // Runs four steps: send while the store is full, press resend while it is still full, make
    // room and resend, then check the order sent and the files left. All the ways in share these
    // checks and differ in the first step alone.
    void fullDiskKeepsTheAttachment()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, names);
        QFETCH(QString, failure);
        QFETCH(QString, kept);
        QFETCH(QList<int>, sentTypes);
        QTemporaryDir files;
        QStringList paths;
        for (const QString &name : names) {
            // Each file gets the first bytes of its format, chosen by extension, because the
            // server refuses content that does not fit the kind.
            const QByteArray head = name.endsWith(u".png")   ? pngBytes()
                                    : name.endsWith(u".mp4") ? QByteArray("\0\0\0\x18"
                                                                          "ftypisom",
                                                                          12)
                                    : name.endsWith(u".wav")
                                        ? QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16)
                                        : QByteArray("%PDF-1.4");
            paths.append(writeFile(files, name, head, 4096));
        }
        auto page = openPage(_direct);
        const int before = stored(*_mine, _direct).size();
        setStoreFull(*_mine, true);
        if (how == u"pick") {
            page->setFilePicker([&](attachment::Kind) { return paths.first(); });
            // The kind is worked out from the file name, so one row of the table needs no column
            // for it.
            runTask(page->attach(attachment::kindOfPath(paths.first())), 60000);
        } else if (how == u"paste") {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::darkBlue);
            runTask(page->sendPastedImage(image), 60000);
        } else if (how == u"voice") {
            runTask(page->sendVoiceNote(paths.first(), 1500), 60000);
        } else {
            // The event does not take the mime data over, so the test deletes it after the call.
            // The page therefore has to read the URLs while it handles the event.
            auto *data = new QMimeData;
            QList<QUrl> urls;
            for (const QString &path : paths)
                urls.append(QUrl::fromLocalFile(path));
            data->setUrls(urls);
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            // Straight to the page: the application passes drops only to a drag it started.
            static_cast<QObject *>(page.get())->event(&drop);
            delete data;
        }
        UnsentBar *bar = page->unsentBar();
        // A drop is handled without a task to wait for, unlike the other ways in, so the bar is
        // polled for in all cases.
        QVERIFY(waitUntil([&] { return bar->isVisible(); }, 60000));
        QCOMPARE(shownText(page.get()), failure);
        QCOMPARE(bar->text(), kept);
        QCOMPARE(stored(*_mine, _direct).size(), before);
        // A copy, since the bar gives up its own list once everything has been sent and the paths
        // are needed until the end.
        const QList<KeptSend> held = bar->kept();
        QCOMPARE(held.size(), sentTypes.size());
        // What is held is a path and not the content, so the files, temporary ones included, must
        // stay as long as the bar shows them.
        for (const KeptSend &send : held)
            QVERIFY2(QFile::exists(send.path), qPrintable(send.path));

        // Still full: pressing again keeps it all, uploads nothing new into the store.
        bar->findChild<QPushButton *>(QStringLiteral("conversation-unsent-send"))->click();
        QVERIFY(waitUntil([&] { return bar->isVisible() && bar->kept().size() == held.size(); },
                          60000));
        QCOMPARE(stored(*_mine, _direct).size(), before);

        setStoreFull(*_mine, false);
        bar->findChild<QPushButton *>(QStringLiteral("conversation-unsent-send"))->click();
        // The count is compared first: begin() plus the number of types is a valid range only when
        // that many rows exist. As rows come newest first, this range is exactly what was just
        // sent.
        QVERIFY(waitUntil(
            [&] {
                const QList<db::Message> rows = stored(*_mine, _direct);
                return rows.size() == before + sentTypes.size() &&
                       std::all_of(rows.begin(), rows.begin() + sentTypes.size(),
                                   [](const db::Message &m) { return m.status == u"sent"; });
            },
            60000));
        QVERIFY(!bar->isVisible());
        // Oldest first: the newest stored is the last one kept.
        QList<int> types;
        const QList<db::Message> rows = stored(*_mine, _direct);
        // Read backwards to get the order of sending: for the three dropped files the rows 2, 1, 0
        // give image, file, video.
        for (qsizetype i = sentTypes.size() - 1; i >= 0; --i)
            types.append(rows.at(i).type);
        QCOMPARE(types, sentTypes);
        for (const KeptSend &send : held)
            QCOMPARE(QFile::exists(send.path), !send.temporary);
    }

    // Dropping a kept recording removes its file; nothing is sent.
    void droppingAKeptVoiceNoteRemovesIt()
    {
        QTemporaryDir files;
        const QString path = writeFile(files, QStringLiteral("note.wav"),
                                       QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16), 4096);
        auto page = openPage(_direct);
        const int before = stored(*_mine, _direct).size();
        setStoreFull(*_mine, true);
        runTask(page->sendVoiceNote(path, 1500), 60000);
        // Room is made before the note is dropped, so that nothing being sent is due to the close
        // button and not to the full store.
        setStoreFull(*_mine, false);
        UnsentBar *bar = page->unsentBar();
        QVERIFY(bar->isVisible() && QFile::exists(path));
        // The click is handled directly, so the bar and the file are checked without waiting.
        bar->findChild<QToolButton *>(QStringLiteral("conversation-unsent-close"))->click();
        QVERIFY(!bar->isVisible());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(stored(*_mine, _direct).size(), before);
    }

    // Scrolling to the top pages in the next 200 stored messages; the rows on screen stay
    // where they were.
    void scrollToTopLoadsOlder()
    {
        // A group of one's own, so no other test adds messages to the history counted here.
        const QString group = runTask(_mine->service->createGroup(QStringLiteral("长历史"), {}));
        QList<db::ArrivedMessage> rows;
        const qint64 base = QDateTime::currentMSecsSinceEpoch() - 1000000;
        // 450 rows make two full pages of 200 and a rest of 50, so the last load is a partial one.
        // The times lie a second apart and all in the past: row 450 is 550 seconds old.
        for (int i = 1; i <= 450; ++i) {
            db::ArrivedMessage arrived;
            arrived.row.clientMsgId = QStringLiteral("old-%1").arg(i);
            arrived.row.conversationId = group;
            arrived.row.msgId = std::optional<QString>(QStringLiteral("old-m-%1").arg(i));
            arrived.row.senderId = _peer.auth.user.id;
            arrived.row.seq = std::optional<qint64>(i);
            arrived.row.serverTs = std::optional<qint64>(base + i * 1000);
            arrived.row.type = int(kTextMessage);
            arrived.row.content = textContent(QStringLiteral("第 %1 条").arg(i));
            arrived.row.createdAt = base + i * 1000;
            arrived.preview = QStringLiteral("第 %1 条").arg(i);
            rows.append(arrived);
        }
        // Written straight into the local database, so what is paged in below comes from the store
        // and 450 sends are spared.
        runTask(_mine.get()->db->chatDao().applyArrivals(group, rows, 0));

        auto page = openPage(group);
        // Opening loads one page of 200, the newest ones, which are old-251 to old-450.
        QCOMPARE(page->model()->rowCount(), 200);
        MessageListView *list = page->listView();
        // Before the rows are laid out the scroll range is empty and "at newest" holds anyway;
        // the page's own jump to the newest row would then undo the scroll below.
        QVERIFY(waitUntil(
            [&] { return list->verticalScrollBar()->maximum() > 0 && list->isAtNewest(); }));
        for (int expected : {400, 450}) {
            // A late resize queues a jump to the newest row that would undo this scroll:
            // scroll again until the top holds after the queued events ran.
            QVERIFY(waitUntil([&] {
                list->verticalScrollBar()->setValue(0);
                QCoreApplication::processEvents();
                return list->verticalScrollBar()->value() == 0;
            }));
            // The anchor names a row on screen and its offset, so it can be compared although the
            // row's index changes when 200 rows are put in above it.
            const MessageListView::Anchor before = list->anchor();
            QVERIFY(!before.clientMsgId.isEmpty());
            // The bar already stands at 0, so setValue(0) would signal nothing. triggerAction
            // emits actionTriggered all the same, like a user who scrolls on at the top.
            list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
            QVERIFY(waitUntil([&] { return page->model()->rowCount() == expected; }, 20000));
            // The rows may be in the model before the load is marked as finished, and the position
            // is compared after both.
            QVERIFY(waitUntil([&] { return !page->isLoadingOlder(); }, 20000));
            const MessageListView::Anchor after = list->anchor();
            QCOMPARE(after.clientMsgId, before.clientMsgId);
            // One pixel is allowed for rounding in the layout.
            QVERIFY2(qAbs(after.offset - before.offset) <= 1,
                     qPrintable(QStringLiteral("%1 -> %2").arg(before.offset).arg(after.offset)));
            // With 400 rows loaded the oldest is old-51 (450 - 400 + 1), and with 450 it is old-1,
            // so no row is missing or doubled at the top.
            QCOMPARE(page->model()->messageAt(0).clientMsgId,
                     QStringLiteral("old-%1").arg(450 - expected + 1));
        }
        // A message found by search is shown once it is loaded.
        page->revealMessage(QStringLiteral("old-m-1"));
        QVERIFY(waitUntil([&] {
            const QRect rect = list->visualRect(page->model()->index(0));
            return list->viewport()->rect().intersects(rect);
        }));
    }

    // Messages are read, and their notification kept back, only while the conversation is on
    // screen: not behind another tab, not while another window is active or the window is
    // minimised. Whatever came meanwhile is read once it is on screen again.
    void readOnlyWhileOnScreen()
    {
        // The page sits in a stack here, like a tab, because openPage shows it as a window of its
        // own and could not hide it behind another tab. The window owns the stack and, through it,
        // both tabs.
        QWidget window;
        auto *stack = new QStackedWidget(&window);
        (new QVBoxLayout(&window))->addWidget(stack);
        auto *page = new ConversationPage(*_mine->service, _direct, QStringLiteral("会话"));
        auto *otherTab = new QLabel(QStringLiteral("通讯录"));
        stack->addWidget(page);
        stack->addWidget(otherTab);
        window.resize(900, 700);
        window.show();
        // Reading depends on the window being active, so a window that never becomes active has to
        // fail here and not in the checks below.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(waitUntil([&] { return page->hasDelivered(); }, 20000));
        QCOMPARE(_mine->service->activeConversationId(), std::optional<QString>(_direct));

        QWidget otherWindow;
        otherWindow.resize(200, 200);
        // One way for the page to leave the screen and the step that brings it back; what names
        // the case in failures and in the message sent.
        struct Away {
            const char *what;
            std::function<void()> leave;
            std::function<void()> back;
        };
        const QList<Away> aways{
            {"another tab", [&] { stack->setCurrentWidget(otherTab); },
             [&] { stack->setCurrentWidget(page); }},
            {"another window",
             [&] {
                 otherWindow.show();
                 otherWindow.activateWindow();
                 // A QVERIFY that fails in here leaves the lambda and not the test, so the loop
                 // goes on to its own checks.
                 QVERIFY(QTest::qWaitForWindowActive(&otherWindow));
             },
             [&] {
                 otherWindow.hide();
                 window.activateWindow();
                 QVERIFY(QTest::qWaitForWindowActive(&window));
             }},
            {"minimised", [&] { window.showMinimized(); },
             [&] {
                 window.showNormal();
                 window.activateWindow();
                 QVERIFY(QTest::qWaitForWindowActive(&window));
             }},
        };
        for (const Away &away : aways) {
            // The text contains the case, so rowWithText cannot find the message of an earlier
            // round.
            const QString text = QStringLiteral("不在屏幕上：") + QString::fromLatin1(away.what);
            away.leave();
            // The service has to know that the conversation is off screen before the message is
            // sent, or the notification would be held back.
            QVERIFY2(waitUntil([&] { return !_mine->service->activeConversationId(); }), away.what);
            const int notifiedBefore = _mine->notified.size();
            runTask(_theirs->service->sendText(_direct, text));
            // The page goes on receiving while it is away: the row appears in its model, and what
            // is held back is the report that it was read.
            QVERIFY(waitUntil([&] { return rowWithText(*page, text) >= 0; }, 20000));
            const qint64 seq = *page->model()->messageAt(rowWithText(*page, text)).seq;
            QVERIFY2(page->reportedReadSeq() < seq, away.what);
            QVERIFY2(waitUntil([&] { return _mine->notified.size() > notifiedBefore; }), away.what);
            QCOMPARE(_mine->notified.last(), text);
            // The peer must not see a read mark either; this is compared after the notification,
            // when the message has been fully handled here.
            QVERIFY(_theirs->service->peerRead().value().value(_direct) < seq);

            away.back();
            // Coming back is enough to report what arrived meanwhile; no new message is needed to
            // set it off.
            QVERIFY2(waitUntil([&] { return page->reportedReadSeq() >= seq; }), away.what);
            QCOMPARE(_mine->service->activeConversationId(), std::optional<QString>(_direct));
            QVERIFY(waitUntil(
                [&] { return _theirs->service->peerRead().value().value(_direct) >= seq; }, 20000));
        }

        // On screen: read at once and no notification.
        const int notifiedBefore = _mine->notified.size();
        runTask(_theirs->service->sendText(_direct, QStringLiteral("在屏幕上")));
        QVERIFY(
            waitUntil([&] { return rowWithText(*page, QStringLiteral("在屏幕上")) >= 0; }, 20000));
        // No wait here: on screen, the message has to be reported as read by the time its row can
        // be found.
        QCOMPARE(page->reportedReadSeq(),
                 *page->model()->messageAt(rowWithText(*page, QStringLiteral("在屏幕上"))).seq);
        QCOMPARE(_mine->notified.size(), notifiedBefore);
    }

    // Opening the same conversation again: the old screen going away late does not clear the
    // active conversation the new one set.
    void reopenedConversationStaysActive()
    {
        auto first = openPage(_direct);
        QVERIFY(QTest::qWaitForWindowActive(first.get()));
        QCOMPARE(_mine->service->activeConversationId(), std::optional<QString>(_direct));
        // Both pages stand for the same id, so the id alone cannot tell which of them set the
        // active conversation. The first is destroyed while the second is in use, and the value
        // has to stay.
        auto second = openPage(_direct);
        QVERIFY(QTest::qWaitForWindowActive(second.get()));
        QCOMPARE(_mine->service->activeConversationId(), std::optional<QString>(_direct));
        first.reset();
        QCOMPARE(_mine->service->activeConversationId(), std::optional<QString>(_direct));
        second.reset();
        // The last page does clear it, or notifications for this conversation would stay held back
        // after it was closed.
        QCOMPARE(_mine->service->activeConversationId(), std::nullopt);
    }

    // The server is never asked for history below the sync mark: cleared history stays gone.
    void olderHistoryStopsAtSyncMark()
    {
        runTask(_theirs->service->sendText(_direct, QStringLiteral("最后一条")));
        // Waits until the message is the newest one stored, so that clearing includes it and no
        // late arrival fills the history again.
        QVERIFY(waitUntil(
            [&] {
                const auto rows = stored(*_mine, _direct);
                return !rows.isEmpty() &&
                       rows.first().content == textContent(QStringLiteral("最后一条"));
            },
            20000));
        runTask(_mine->service->clearHistory(_direct));
        const qint64 last = runTask(_mine->db->chatDao().syncMark(_direct));
        // Makes the next check mean something: there were messages below the mark, so a result of
        // 0 is not due to an empty history.
        QVERIFY(last > 1);
        QCOMPARE(runTask(_mine->service->loadOlderHistory(_direct, last)), 0);
        QVERIFY(stored(*_mine, _direct).isEmpty());
    }

private:
    // Opens the menu and returns at once; the caller then has to choose an entry on the sheet,
    // since the task ends with that choice. The QVERIFY stops a missing row, -1 from rowWithText,
    // before the menu is asked for it.
    static void runDetachedMenu(ConversationPage &page, int row)
    {
        QVERIFY(row >= 0);
        // The menu waits for a choice: start it without waiting.
        runDetached(page.openMessageMenu(row), QStringLiteral("menu failed: "));
    }
};

QTEST_MAIN(ConversationPageTest)
#include "test_conversation_page.moc"
