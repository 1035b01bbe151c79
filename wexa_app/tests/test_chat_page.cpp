// The conversation list against a real wexa-server: order, pinned, badge and title rules over
// stored rows; a pushed message moving its conversation to the top; the wide/narrow switch.
#include "chat/chat_page.h"
#include "chat/conversation_list_model.h"
#include "chat/conversation_list_view.h"
#include "chat_dao.h"
#include "chat_service.h"
#include "format.h"
#include "rest_client.h"
#include "run_task.h"
#include "server_process.h"

#include "app_database.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace wexa;
using wexa::testing::runTask;
using wexa::testing::waitUntil;

namespace
{

// Credentials are kept beside the tokens because openClient() signs in again with the phone and
// password. auth.user is the answer to the nickname change, so it carries the nickname that the
// title checks rely on.
struct Account {
    QString phone;
    QString password;
    AuthData auth;
};

// One signed-in installation with its own store.
struct Client {
    // Member order matters: members are destroyed in reverse, so the service goes first, then the
    // database it was opened on, then the directory that holds the database file.
    QTemporaryDir dir;
    std::unique_ptr<db::AppDatabase> db;
    std::unique_ptr<ChatService> service;
};

// Each word is a 32-bit random number padded to 8 hex digits, so randomHex(4) has 32 characters.
// Without the padding a small number would shorten the id.
QString randomHex(int words)
{
    QString id;
    for (int i = 0; i < words; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                       QLatin1Char('0'));
    return id;
}

// Only the id varies. "windows" matches the session.platform that openClient() sets, so the login
// and the session describe the same device.
DeviceInfo deviceOf(const QString &id)
{
    return DeviceInfo{id, QStringLiteral("windows"), QStringLiteral("test")};
}

} // namespace

class ChatPageTest : public QObject
{
    Q_OBJECT

private:
    // One server process serves the whole run, so accounts and conversations of earlier tests stay
    // on it. Tests keep apart by registering fresh accounts, not by starting from an empty server.
    std::unique_ptr<wexa::testing::ServerProcess> _server;
    QTemporaryDir _dataDir;

    // Registers through the REST interface, without a ChatService or a local store. The device id
    // used here is thrown away; a client opened later signs in as another device.
    Account registerAccount(const QString &nickname)
    {
        RestClient rest(_server->baseUrl());
        Account account;
        // bounded() excludes its limit, so the number is at most 99999999 and fits the 8 padded
        // digits: 4521 gives 13700004521, 11 characters like the others.
        account.phone = QStringLiteral("137") +
                        QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(100000000), 8,
                                                 10, QLatin1Char('0'));
        account.password = QStringLiteral("pw-") + account.phone;
        // The answer to the code request carries the code itself in "dev_code", so registration
        // needs no text message. at() throws if the server leaves the field out.
        const Json sent = runTask(rest.sendRegisterCode(account.phone));
        const QString code = QString::fromStdString(sent.at("dev_code").get<std::string>());
        account.auth = runTask(
            rest.registerAccount(account.phone, account.password, code, deviceOf(randomHex(4))));
        account.auth.user = runTask(rest.updateNickname(account.auth.access, nickname));
        return account;
    }

    // Builds a Client over an empty store, so whatever the list later shows came from the server
    // or was written by the test itself. The caller owns the result.
    std::unique_ptr<Client> openClient(const Account &account)
    {
        auto client = std::make_unique<Client>();
        client->db = std::make_unique<db::AppDatabase>(client->dir.filePath("wexa.sqlite"));
        // The same id goes into the login and into the session, so the tokens belong to the device
        // that the service names as its own.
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
        // Files stay inside the client's temporary directory, and the empty notifier keeps pushed
        // messages from raising desktop notifications during the run.
        ChatService::Options options;
        options.dataDir = client->dir.path();
        options.notifier = [](const QString &, const QString &) {};
        client->service =
            runTask(ChatService::open(*client->db, session, std::move(options)), 30000);
        // Waiting for the list refresh here keeps it from overlapping with what the test does next
        // to the stored rows.
        runTask(client->service->listRefreshed());
        return client;
    }

    // Gives back false on a timeout instead of failing itself: QVERIFY returns without a value and
    // so cannot stand in a bool function. Callers wrap the result in QVERIFY.
    static bool waitReady(Client &client)
    {
        return waitUntil([&] { return client.service->wsState().value() == WsState::ready; },
                         20000);
    }

    // Reads the ids in row order, so comparing the result with a list checks the sorting as well
    // as the contents.
    static QStringList listedIds(const ChatPage &page)
    {
        QStringList ids;
        for (int row = 0; row < page.model()->rowCount(); ++row)
            ids.append(page.model()->idAt(row));
        return ids;
    }

private Q_SLOTS:
    // The environment variable has to be set before the server process is started, since a child
    // takes over the environment as it is at that moment. If the check fails, Qt Test runs none of
    // the test functions, and the server's output is printed as the reason.
    void initTestCase()
    {
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_dataDir.path()));
        _server = std::make_unique<wexa::testing::ServerProcess>();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    // Ends the server while _dataDir still exists. Left to the destructor, the order would be the
    // reverse: _dataDir is declared later and would be removed first.
    void cleanupTestCase() { _server.reset(); }

    // One table over stored rows: where each row is listed, its title and its badge.
    void listRules()
    {
        const Account me = registerAccount(QStringLiteral("林晓"));
        const Account peer = registerAccount(QStringLiteral("陈思远"));
        auto client = openClient(me);
        QVERIFY(waitReady(*client));
        // The real direct conversation puts the peer into the member cache.
        const QString direct = runTask(client->service->startDirect(peer.auth.user.wexaNo));
        // No more refreshes from the server: the made-up rows below stay as they are stored.
        runTask(client->service->dispose());

        // The sender decides about the badge, so the rows need both a message of one's own and one
        // from the other side.
        const QString self = me.auth.user.id;
        const QString other = peer.auth.user.id;
        // Input and expectation in one row: the fields up to pinned are stored, title and badge
        // are what the list must show. An empty optional is stored as no value, which differs from
        // the empty peer account in "c-number".
        struct Case {
            const char *id;
            const char *type;
            QString name;
            std::optional<QString> peerUserId;
            std::optional<QString> peerAccount;
            std::optional<qint64> peerWexaNo;
            std::optional<qint64> lastAt;
            qint64 lastSeq;
            qint64 readSeq;
            QString lastSender;
            bool pinned;
            QString title;
            int badge;
        };
        // One base time for the whole table, so the distances between rows are exact and do not
        // depend on how long the setup takes.
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        const QList<Case> cases = {
            // Pinned first; two pinned ones by time like the others.
            {"c-pin-old",
             "group",
             QStringLiteral("老群"),
             {},
             {},
             {},
             t - 90000,
             4,
             4,
             other,
             true,
             QStringLiteral("老群"),
             0},
            {"c-pin-new",
             "group",
             QStringLiteral("新群"),
             {},
             {},
             {},
             t - 80000,
             7,
             5,
             other,
             true,
             QStringLiteral("新群"),
             2},
            // The member cache's name of the peer; the read mark lags by 1500: 999.
            {"c-member", "direct", QString(), other, QStringLiteral("acct-b"), 2002, t - 1000, 1500,
             0, other, false, QStringLiteral("陈思远"), 999},
            // Peer unknown to the cache: the stored account name. Own last message: no badge.
            {"c-account", "direct", QString(), QStringLiteral("u-unknown1"),
             QStringLiteral("zhangwei"), 2003, t - 2000, 9, 2, self, false,
             QStringLiteral("zhangwei"), 0},
            // No name anywhere, a number: "Wexa号 " and the number.
            {"c-number", "direct", QString(), QStringLiteral("u-unknown2"), QString(), 10086,
             t - 3000, 3, 1, other, false, QStringLiteral("Wexa号 10086"), 2},
            // Nothing at all: the id.
            {"c-bare",
             "direct",
             QString(),
             {},
             {},
             {},
             t - 4000,
             0,
             0,
             QString(),
             false,
             QStringLiteral("c-bare"),
             0},
            // A read mark ahead of the last message never gives a negative count.
            {"c-ahead",
             "group",
             QStringLiteral("读过头"),
             {},
             {},
             {},
             t - 5000,
             3,
             8,
             other,
             false,
             QStringLiteral("读过头"),
             0},
            // No time counts as 0: last.
            {"c-no-time",
             "group",
             QStringLiteral("无时间"),
             {},
             {},
             {},
             std::nullopt,
             50,
             49,
             other,
             false,
             QStringLiteral("无时间"),
             1},
        };
        // Stores the row first and pins it afterwards. The pin is not written with the row but
        // goes through the service, which still accepts it after dispose(). "c-pin-old" is pinned
        // before "c-pin-new" yet expected below it, so the order of pinning cannot pass for the
        // order by time.
        for (const Case &c : cases) {
            db::ConversationsCompanion row;
            row.id = QString::fromLatin1(c.id);
            row.type = QString::fromLatin1(c.type);
            row.name = c.name;
            row.ownerId = QString();
            row.lastSeq = c.lastSeq;
            row.lastAt = c.lastAt;
            row.readSeq = c.readSeq;
            row.lastText = QStringLiteral("预览");
            row.lastSenderId = c.lastSender;
            row.peerUserId = c.peerUserId;
            row.peerWexaNo = c.peerWexaNo;
            row.peerAccount = c.peerAccount;
            runTask(client->db->chatDao().upsertConversation(row));
            if (c.pinned)
                runTask(client->service->setPinned(QString::fromLatin1(c.id), true));
        }

        // Declared after the client, so the page is destroyed before the service it refers to.
        ChatPage page(*client->service, nullptr);
        page.resize(1280, 800);
        page.show();
        // The spy starts before the wait for the rows, so the zero checked at the end also covers
        // rows that reach the model from here on, not just the unpinning.
        QSignalSpy resets(page.model(), &QAbstractItemModel::modelReset);
        // The seven rows whose place is fixed. The pinned ones lead although they are 80 and 90
        // seconds old and "c-member" is only one second old.
        const QStringList expected = {QStringLiteral("c-pin-new"), QStringLiteral("c-pin-old"),
                                      QStringLiteral("c-member"),  QStringLiteral("c-account"),
                                      QStringLiteral("c-number"),  QStringLiteral("c-bare"),
                                      QStringLiteral("c-ahead")};
        // The real direct conversation has no message yet: it sorts by time 0 with c-no-time.
        QVERIFY(waitUntil([&] { return page.model()->rowCount() == cases.size() + 1; }, 20000));
        // Nine rows are present now: the eight made-up ones and the real direct conversation. The
        // first seven are compared in order.
        const QStringList ids = listedIds(page);
        QCOMPARE(ids.mid(0, expected.size()), expected);
        // The last two both sort by time 0, so their order among themselves is left open and they
        // are compared as a set.
        QCOMPARE(QSet<QString>(ids.begin() + expected.size(), ids.end()),
                 QSet<QString>({QStringLiteral("c-no-time"), direct}));

        auto *view = page.findChild<ConversationListView *>(QStringLiteral("chat-list"));
        QVERIFY(view);
        for (const Case &c : cases) {
            // The row number is looked up in the page's model and then used on the view's model,
            // which requires both to have the same order.
            const int row = page.model()->rowOf(QString::fromLatin1(c.id));
            const QModelIndex index = view->model()->index(row, 0);
            QCOMPARE(index.data(ConversationListModel::TitleRole).toString(), c.title);
            // The badge is lastSeq minus readSeq within 0 and 999: 7 - 5 gives 2, 1500 - 0 gives
            // 999, 3 - 8 gives 0. "c-account" would have 9 - 2 = 7, but its last message is one's
            // own, so it shows 0.
            QCOMPARE(index.data(ConversationListModel::UnreadRole).toInt(), c.badge);
            QCOMPARE(index.data(ConversationListModel::PinnedRole).toBool(), c.pinned);
            QVERIFY(index.data(Qt::AccessibleTextRole).toString().startsWith(c.title));
        }

        // Unpinning moves the row back among the others, by its time, at once, without a reset.
        runTask(client->service->setPinned(QStringLiteral("c-pin-new"), false));
        // Read without waiting, so the move must be done when setPinned() finishes. At t - 80000
        // the row falls behind the five unpinned ones from t - 1000 to t - 5000. With "c-pin-old"
        // still at 0 that makes it row 6, ahead of the two rows without a time.
        QCOMPARE(page.model()->idAt(0), QStringLiteral("c-pin-old"));
        QCOMPARE(page.model()->idAt(1), QStringLiteral("c-member"));
        QCOMPARE(page.model()->idAt(6), QStringLiteral("c-pin-new"));
        QCOMPARE(resets.count(), 0);
    }

    // A pushed message moves its conversation to the top; the selection and the open
    // conversation stay with it, and the model is never reset.
    void pushMovesToTopKeepingSelection()
    {
        // The third account, b, needs no client: it only serves as the partner of a second
        // conversation that can stand above the first.
        const Account me = registerAccount(QStringLiteral("王雨桐"));
        const Account a = registerAccount(QStringLiteral("张伟"));
        const Account b = registerAccount(QStringLiteral("刘洋"));
        auto mine = openClient(me);
        auto fromA = openClient(a);
        QVERIFY(waitReady(*mine));
        QVERIFY(waitReady(*fromA));
        // The sender opens the conversation, and the id it gets is the one looked for in the
        // receiver's list later. This message goes out before the one to b, so this conversation
        // starts as the lower of the two.
        const QString withA = runTask(fromA->service->startDirect(me.auth.user.wexaNo));
        runTask(fromA->service->sendMessageContent(
                    withA, kTextMessage, textContent(QStringLiteral("早")), QStringLiteral("早")),
                30000);
        const QString withB = runTask(mine->service->startDirect(b.auth.user.wexaNo));
        runTask(mine->service->sendMessageContent(withB, kTextMessage,
                                                  textContent(QStringLiteral("在吗")),
                                                  QStringLiteral("在吗")),
                30000);

        ChatPage page(*mine->service, nullptr);
        page.resize(1280, 800);
        page.show();
        // The row count is tested first, so idAt() is asked only once both rows exist. The order
        // must be settled too, or the later move to the top would prove nothing.
        QVERIFY(waitUntil(
            [&] {
                return page.model()->rowCount() == 2 && page.model()->idAt(0) == withB &&
                       page.model()->idAt(1) == withA;
            },
            20000));
        QVERIFY(page.isWide());
        // Opens the lower row on purpose: the selection starts at row 1 and has to travel with the
        // conversation.
        page.openConversation(withA, page.model()->titleAt(1));
        auto *view = page.findChild<ConversationListView *>(QStringLiteral("chat-list"));
        QCOMPARE(view->selectionModel()->selectedIndexes().size(), 1);
        QCOMPARE(view->selectionModel()->selectedIndexes().first().row(), 1);

        // Both spies start after the list has settled, so they count only what the pushed message
        // causes.
        QSignalSpy resets(page.model(), &QAbstractItemModel::modelReset);
        QSignalSpy moves(page.model(), &QAbstractItemModel::rowsMoved);
        runTask(fromA->service->sendMessageContent(withA, kTextMessage,
                                                   textContent(QStringLiteral("开会了")),
                                                   QStringLiteral("开会了")),
                30000);
        QVERIFY(waitUntil([&] { return page.model()->idAt(0) == withA; }, 20000));
        QCOMPARE(page.model()->index(0).data(ConversationListModel::PreviewRole).toString(),
                 QStringLiteral("开会了"));
        // The page's own idea of the open conversation and the view's selection are separate
        // states, so both are checked. Qt's selection follows a row through rowsMoved but is
        // cleared by a model reset, hence the check for zero resets below.
        QCOMPARE(page.selectedId(), std::optional<QString>(withA));
        const QModelIndexList selected = view->selectionModel()->selectedIndexes();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 0);
        // The current index, which keyboard navigation starts from, is kept apart from the
        // selection and must follow as well.
        QCOMPARE(view->currentIndex().row(), 0);
        QCOMPARE(resets.count(), 0);
        // At least one move, since the test does not fix how many steps the model takes to bring
        // the row up.
        QVERIFY(moves.count() >= 1);

        // 899 is narrow: only the list, the selection kept; 900 shows both panes again.
        page.resize(899, 800);
        // The two widths lie on either side of the limit: 899 is the widest narrow layout and 900
        // the first wide one. The switch is waited for, as it need not have happened when resize()
        // returns.
        QVERIFY(waitUntil([&] { return !page.isWide(); }));
        QVERIFY(!page.findChild<QWidget *>(QStringLiteral("chat-detail"))->isVisible());
        page.resize(900, 800);
        QVERIFY(waitUntil([&] { return page.isWide(); }));
        // isVisible() is true only if the parents are shown as well, so this check depends on the
        // page.show() above.
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("chat-detail"))->isVisible());
        QCOMPARE(page.selectedId(), std::optional<QString>(withA));

        runTask(fromA->service->dispose());
        runTask(mine->service->dispose());
    }
};

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(ChatPageTest)
#include "test_chat_page.moc"
