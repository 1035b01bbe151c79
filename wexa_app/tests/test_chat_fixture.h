/*
 * Starts one server process per test suite, registers accounts over REST and opens chat services
 * on temporary SQLite files. A test normally gets a user from registerUser, hands it to openClient
 * and checks waitReady before it sends; openDirectChat does this for two people. Calls that return
 * a task are run to their end by runTask, while effects that arrive by push are polled with
 * waitUntil. The server is shared by the suite, but each client owns its directory, database,
 * service and list of notifications.
 */
#pragma once

// Shared set-up of the chat service tests: one real wexa-server per test binary, users
// registered through its development SMS codes, and clients that each have their own store.

#include "chat_service.h"
#include "format.h"
#include "rest_client.h"
#include "run_task.h"
#include "server_process.h"

#include "app_database.h"
#include "chat_dao.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace wexa::testing
{

struct TestUser {
    QString phone;
    QString password;
    AuthData auth;
};

// One signed-in installation: its own database file and media cache.
struct TestClient {
    // Members are destroyed in reverse order: the service goes before the database it was opened
    // on, and the database before the directory holding its file. Keep dir, db and service in this
    // order.
    QTemporaryDir dir;
    std::unique_ptr<db::AppDatabase> db;
    std::unique_ptr<ChatService> service;
    // Title and body of each notification, in the order raised; the notifier set in fastOptions
    // appends to it.
    QList<std::pair<QString, QString>> notifications;

    ChatService &operator*() { return *service; }
    ChatService *operator->() { return service.get(); }
    db::ChatDao &dao() { return db->chatDao(); }

    // Takes a snapshot through the live query. The optional tells "nothing delivered yet" from
    // "delivered an empty list", so an empty conversation returns at once instead of waiting for
    // the timeout. On timeout the expectation fails and the caller gets an empty list.
    QList<db::Message> messages(const QString &conversationId)
    {
        auto result = std::make_shared<std::optional<QList<db::Message>>>();
        QObject context;
        dao()
            .watchMessages(conversationId)
            .subscribe(&context, [result](const QList<db::Message> &rows) { *result = rows; });
        EXPECT_TRUE(waitUntil([&] { return result->has_value(); }, 20000));
        return result->value_or(QList<db::Message>());
    }

    // The client id returned by sendText finds the message in the recipient's store as well as the
    // sender's. Each call queries the store again, so a result does not follow later changes.
    std::optional<db::Message> message(const QString &conversationId, const QString &clientMsgId)
    {
        for (const db::Message &m : messages(conversationId)) {
            if (m.clientMsgId == clientMsgId)
                return m;
        }
        return std::nullopt;
    }

    std::optional<db::Conversation> conversation(const QString &id)
    {
        return runTask(dao().conversationById(id));
    }

    // Returns false on timeout without failing the test; callers have to assert on the result.
    bool waitReady(int timeoutMs = 20000)
    {
        return waitUntil([this] { return service->wsState().value() == WsState::ready; },
                         timeoutMs);
    }
};

// Alice and Bob, each signed in on a device of their own, and their direct conversation.
struct DirectChat {
    // Tests unpack this struct by position with a structured binding, so adding or reordering
    // fields breaks them or changes what their names refer to.
    TestUser alice;
    TestUser bob;
    std::unique_ptr<TestClient> a;
    std::unique_ptr<TestClient> b;
    QString conv;
    bool ready = false; // both channels became ready and Alice opened the conversation
};

class ChatServiceTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        dataDir = new QTemporaryDir();
        // Set before the server object is created, because a child process inherits the
        // environment as it stands at launch.
        qputenv("WEXA_DATA_DIR", QFile::encodeName(dataDir->path()));
        server = new ServerProcess();
    }

    static void TearDownTestSuite()
    {
        // The server goes before the directory it was given. Both pointers are assigned afresh
        // when the next suite of the binary starts.
        delete server;
        server = nullptr;
        delete dataDir;
        dataDir = nullptr;
    }

protected:
    // A fatal failure here keeps the test body from running without a server, and prints what the
    // server wrote.
    void SetUp() override { ASSERT_TRUE(server->isRunning()) << server->output().toStdString(); }

    // Eight zero-padded random digits follow the prefix: a draw of 4207 gives 13900004207. The
    // bound is exclusive, so the number never grows past eleven digits.
    static QString newPhone()
    {
        return QStringLiteral("139") +
               QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(100000000), 8, 10,
                                        QLatin1Char('0'));
    }

    static DeviceInfo device(const QString &id)
    {
        return DeviceInfo{id, QStringLiteral("windows"), QStringLiteral("test")};
    }

    // Four 32-bit numbers of eight hex digits each; the zero padding keeps the id at 32
    // characters.
    static QString newDeviceId()
    {
        QString id;
        for (int i = 0; i < 4; ++i)
            id += QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                           QLatin1Char('0'));
        return id;
    }

    // Asks for a code, reads it from the dev_code field of the answer and registers with it, so
    // the server must run in a mode that returns that field.
    TestUser registerUser(const QString &nickname = {})
    {
        RestClient rest(server->baseUrl());
        TestUser user;
        user.phone = newPhone();
        user.password = QStringLiteral("secret-%1").arg(user.phone);
        const Json sent = runTask(rest.sendRegisterCode(user.phone));
        const QString code = json::toQString(sent.at("dev_code").get<std::string>());
        user.auth =
            runTask(rest.registerAccount(user.phone, user.password, code, device(newDeviceId())));
        // The returned profile replaces the one from registration, so that sessionOf copies the
        // new nickname into the session.
        if (!nickname.isEmpty())
            user.auth.user = runTask(rest.updateNickname(user.auth.access, nickname));
        return user;
    }

    AuthData signIn(const TestUser &user, const QString &deviceId)
    {
        RestClient rest(server->baseUrl());
        return runTask(rest.login(user.phone, user.password, device(deviceId)));
    }

    static AuthSession sessionOf(const AuthData &auth, const QString &deviceId)
    {
        AuthSession session;
        session.baseUrl = server->baseUrl();
        session.accessToken = auth.access;
        session.refreshToken = auth.refresh;
        session.userId = auth.user.id;
        session.wexaNo = auth.user.wexaNo;
        session.account = auth.user.account;
        session.deviceId = deviceId;
        session.platform = QStringLiteral("windows");
        session.role = auth.user.role;
        session.nickname = auth.user.nickname;
        session.avatarFileId = auth.user.avatarFileId;
        return session;
    }

    static ChatService::Options fastOptions(TestClient &client)
    {
        ChatService::Options options;
        options.dataDir = client.dir.path();
        // Reconnect quickly after the server comes back.
        options.wsTiming.sleep = [](std::chrono::milliseconds) -> QCoro::Task<void> {
            // The requested delay is ignored: whatever back-off the service asks for becomes 100
            // ms.
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        };
        // The notifier holds a plain pointer to the list, so the TestClient must not move.
        // openClient keeps it on the heap, where handing over the unique_ptr leaves its address
        // unchanged.
        auto *notes = &client.notifications;
        options.notifier = [notes](const QString &title, const QString &body) {
            notes->append({title, body});
        };
        return options;
    }

    // A client of the user on a device of its own; a fresh sign-in unless auth is given. It
    // reaches the server at baseUrl when one is given (a relay), else directly.
    std::unique_ptr<TestClient> openClient(const TestUser &user,
                                           std::optional<AuthData> auth = std::nullopt,
                                           const QString &baseUrl = {})
    {
        auto client = std::make_unique<TestClient>();
        client->db = std::make_unique<db::AppDatabase>(client->dir.filePath("wexa.sqlite"));
        const QString deviceId = newDeviceId();
        const AuthData data = auth ? *auth : signIn(user, deviceId);
        AuthSession session = sessionOf(data, deviceId);
        // Only the chat session goes through the given address; the sign-in above has already gone
        // directly to the server.
        if (!baseUrl.isEmpty())
            session.baseUrl = baseUrl;
        client->service =
            runTask(ChatService::open(*client->db, session, fastOptions(*client)), 30000);
        // Waits for the conversation list, not for the push channel; tests that rely on pushes
        // still call waitReady.
        runTask(client->service->listRefreshed());
        return client;
    }

    // The usual two people: both channels ready, the conversation opened by Alice.
    DirectChat openDirectChat()
    {
        DirectChat chat;
        chat.alice = registerUser(QStringLiteral("Alice"));
        chat.bob = registerUser(QStringLiteral("Bob"));
        chat.a = openClient(chat.alice, chat.alice.auth);
        chat.b = openClient(chat.bob, chat.bob.auth);
        // When either side times out, conv stays empty and ready is false, so tests check ready
        // first.
        chat.ready = chat.a->waitReady() && chat.b->waitReady();
        if (chat.ready)
            chat.conv = directOf(*chat.a, chat.bob);
        return chat;
    }

    // Reopens a client on its existing store with a fresh sign-in, like a restart.
    void reopen(TestClient &client, const TestUser &user)
    {
        // The old service is disposed of and destroyed before a new one opens on the same
        // database. The notifications list is not cleared, so counts carry on across a reopen.
        if (client.service)
            runTask(client.service->dispose());
        client.service.reset();
        const QString deviceId = newDeviceId();
        client.service =
            runTask(ChatService::open(*client.db, sessionOf(signIn(user, deviceId), deviceId),
                                      fastOptions(client)),
                    30000);
        runTask(client.service->listRefreshed());
    }

    // Keeps the database and directory, so the client can be reopened. A second call does nothing,
    // since the service pointer is then null.
    static void closeClient(TestClient &client)
    {
        if (client.service)
            runTask(client.service->dispose());
        client.service.reset();
    }

    // Becomes friends is not needed for conversations; a direct conversation of a and b.
    static QString directOf(TestClient &a, const TestUser &b)
    {
        return runTask(a->startDirect(b.auth.user.wexaNo));
    }

    static QString sendText(TestClient &client, const QString &conversationId, const QString &text)
    {
        return runTask(
            client->sendMessageContent(conversationId, kTextMessage, textContent(text), text),
            30000);
    }

    // Compares the whole content string but not the message type, so a system text with the same
    // layout matches too.
    static bool hasText(TestClient &client, const QString &conversationId, const QString &text,
                        int timeoutMs = 20000)
    {
        return waitUntil(
            [&] {
                for (const db::Message &m : client.messages(conversationId)) {
                    if (m.content == textContent(text))
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

    // Counts what is stored now, without waiting. Call hasText first; a result above 1 then shows
    // a message stored twice.
    static int countText(TestClient &client, const QString &conversationId, const QString &text)
    {
        int n = 0;
        for (const db::Message &m : client.messages(conversationId))
            n += m.content == textContent(text) ? 1 : 0;
        return n;
    }

    inline static ServerProcess *server = nullptr;
    inline static QTemporaryDir *dataDir = nullptr;
};

} // namespace wexa::testing
