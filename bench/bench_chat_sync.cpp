// Chat service throughput against a real wexa-server on loopback:
//  1. synchronising a conversation of N messages (default 100,000) into an empty store,
//     beside the store's own applyRemoteMessage rate measured in the same run;
//  2. a burst of 5,000 pushed messages: all stored, none lost, and the time from the last
//     push to the last store commit.
// Usage: bench_chat_sync [messages] [burst]
// Every wait is bounded (WEXA_BENCH_PHASE_MS, default 60 s); a phase that reaches its bound
// reports what it got. Results end as SUMMARY lines (bench_summary.h).
#include "bench_session.h"
#include "bench_summary.h"
#include "chat_service.h"
#include "format.h"
#include "rest_client.h"
#include "run_task.h"
#include "server_process.h"

#include "app_database.h"
#include "chat_dao.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>
#include <memory>

using namespace wexa;
using namespace wexa::testing;
using wexa::bench::quietOptions;
using wexa::bench::registerUser;
using wexa::bench::sessionOf;
using wexa::bench::tokenTask;
using wexa::bench::User;

namespace
{

// The bound of one waiting phase.
int phaseMs()
{
    const int ms = qEnvironmentVariableIntValue("WEXA_BENCH_PHASE_MS");
    return ms > 0 ? ms : 60000;
}

// Fills the conversation on the server's own store while it is stopped: sending 100,000
// messages through the channel would measure the server's send path, not the sync.
void seedServer(ServerProcess &server, const QString &conversationId, const QString &senderId,
                qint64 count)
{
    server.stop();
    SQLite::Database db(QDir(server.dataDir()).filePath("wexa-server.sqlite").toStdString(),
                        SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(db);
    SQLite::Statement insert(db, "INSERT INTO messages(id, conversation_id, seq, sender_id, "
                                 "client_msg_id, type, content, server_ts) "
                                 "VALUES(?, ?, ?, ?, ?, 1, ?, ?)");
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - count;
    for (qint64 seq = 1; seq <= count; ++seq) {
        insert.bind(1, "mbench" + std::to_string(seq));
        insert.bind(2, conversationId.toStdString());
        insert.bind(3, static_cast<int64_t>(seq));
        insert.bind(4, senderId.toStdString());
        insert.bind(5, "cbench" + std::to_string(seq));
        insert.bind(6, textContent(QStringLiteral("bench message %1").arg(seq)).toStdString());
        insert.bind(7, static_cast<int64_t>(start + seq));
        insert.exec();
        insert.reset();
    }
    SQLite::Statement bump(db, "UPDATE conversations SET last_seq=?, last_msg_at=? WHERE id=?");
    bump.bind(1, static_cast<int64_t>(count));
    bump.bind(2, static_cast<int64_t>(start + count));
    bump.bind(3, conversationId.toStdString());
    bump.exec();
    tx.commit();
    if (!server.restart())
        throw std::runtime_error("server did not restart");
}

// The store alone: applyRemoteMessage one message at a time, as the sync path issues them.
double storeRate(const QString &dir, qint64 count)
{
    db::AppDatabase database(QDir(dir).filePath("store-only.sqlite"));
    auto &dao = database.chatDao();
    db::ConversationsCompanion conv;
    conv.id = QStringLiteral("store-bench");
    conv.type = QStringLiteral("direct");
    runTask(dao.upsertConversation(conv));
    QElapsedTimer timer;
    timer.start();
    runTask(
        [](db::ChatDao &dao, qint64 count) -> QCoro::Task<void> {
            for (qint64 seq = 1; seq <= count; ++seq) {
                db::MessagesCompanion row;
                row.clientMsgId = QStringLiteral("cs%1").arg(seq);
                row.conversationId = QStringLiteral("store-bench");
                row.senderId = QStringLiteral("peer");
                row.type = 1;
                row.content = textContent(QStringLiteral("bench message %1").arg(seq));
                row.msgId = std::optional<QString>(QStringLiteral("ms%1").arg(seq));
                row.seq = std::optional<qint64>(seq);
                row.serverTs = std::optional<qint64>(seq);
                row.state = 0;
                row.createdAt = seq;
                co_await dao.applyRemoteMessage(row, QStringLiteral("bench"), seq, seq);
            }
        }(dao, count),
        phaseMs());
    return double(count) * 1000.0 / double(std::max<qint64>(1, timer.elapsed()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 total = argc > 1 ? QString(argv[1]).toLongLong() : 100000;
    const int burst = argc > 2 ? QString(argv[2]).toInt() : 5000;
    QTemporaryDir dir;
    qputenv("WEXA_DATA_DIR", QFile::encodeName(dir.path()));
    ServerProcess server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(server.output()));
        return 1;
    }
    const QString base = server.baseUrl();
    const User alice = registerUser(base, "13800000001");
    const User bob = registerUser(base, "13800000002");
    RestClient rest(base);
    const ConversationDto conv = runTask(rest.createDirect(alice.auth.access, bob.auth.user.id));

    // 1. Sync into an empty store.
    seedServer(server, conv.id, alice.auth.user.id, total);
    const double baseline = storeRate(dir.path(), std::min<qint64>(total, 20000));
    {
        QTemporaryDir bobDir;
        db::AppDatabase database(QDir(bobDir.path()).filePath("wexa.sqlite"));
        QElapsedTimer timer;
        timer.start();
        auto service = runTask(
            ChatService::open(database, sessionOf(base, bob), quietOptions(bobDir.path())), 60000);
        qint64 stored = 0;
        const bool complete = waitUntil(
            [&] { return (stored = runTask(database.chatDao().maxSeq(conv.id))) == total; },
            phaseMs());
        const qint64 ms = timer.elapsed();
        if (!complete)
            std::printf("!! sync: bound of %d s reached with %lld of %lld messages stored\n",
                        phaseMs() / 1000, static_cast<long long>(stored),
                        static_cast<long long>(total));
        const double rate = double(stored) * 1000.0 / double(std::max<qint64>(1, ms));
        std::printf("sync %lld messages into an empty store: %s in %.2f s, %.0f msg/s\n",
                    static_cast<long long>(total), complete ? "complete" : "INCOMPLETE",
                    ms / 1000.0, rate);
        std::printf("store applyRemoteMessage alone: %.0f msg/s; sync reaches %.0f %% of it "
                    "(target >= 50 %%)\n",
                    baseline, 100.0 * rate / baseline);
        bench::summary("sync: messages into an empty store, msg/s", rate, "msg/s", baseline,
                       ">=20000");
        runTask(service->dispose());
    }

    // 2. A burst of pushes: Alice sends, Bob's service stores every push.
    {
        QTemporaryDir bobDir;
        db::AppDatabase bobDb(QDir(bobDir.path()).filePath("wexa.sqlite"));
        // Alice only sends: a bare channel client, so that her own catch-up does not compete.
        const AuthSession aliceSession = sessionOf(base, alice);
        const QString aliceToken = alice.auth.access;
        WsClient aliceWs(aliceSession.deviceId, QUrl(aliceSession.wsUrl()),
                         [aliceToken] { return tokenTask(aliceToken); });
        aliceWs.start();
        auto b = runTask(
            ChatService::open(bobDb, sessionOf(base, bob), quietOptions(bobDir.path())), phaseMs());
        // Bob's history is already complete: wait for both channels and Bob's catch-up sync.
        waitUntil(
            [&] {
                return aliceWs.state() == WsState::ready &&
                       b->wsState().value() == WsState::ready &&
                       runTask(bobDb.chatDao().maxSeq(conv.id)) == total;
            },
            phaseMs());
        int pushes = 0;
        int stored = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 lastPushAt = 0;
        qint64 lastStoredAt = 0;
        QObject::connect(&b->ws(), &WsClient::pushes, &app, [&](const auto &) {
            ++pushes;
            lastPushAt = clock.elapsed();
        });
        QObject::connect(b.get(), &ChatService::messageArrived, &app, [&](const auto &) {
            ++stored;
            lastStoredAt = clock.elapsed();
        });
        // Sent in windows so that the channel's frame budget is never exceeded.
        constexpr int kWindow = 500;
        for (int sent = 0; sent < burst; sent += kWindow) {
            const int n = std::min(kWindow, burst - sent);
            runTask(
                [](WsClient &ws, QString conv, int from, int n) -> QCoro::Task<void> {
                    std::vector<QCoro::Task<im::v1::MsgAck>> acks;
                    for (int i = 0; i < n; ++i) {
                        const QString text = QStringLiteral("burst %1").arg(from + i);
                        acks.push_back(ws.sendMessage(conv, newClientMsgId(), kTextMessage,
                                                      textContent(text)));
                    }
                    for (auto &ack : acks)
                        co_await std::move(ack);
                }(aliceWs, conv.id, sent, n),
                phaseMs());
        }
        const bool all = waitUntil([&] { return stored >= burst; }, phaseMs());
        const qint64 maxSeq = runTask(bobDb.chatDao().maxSeq(conv.id));
        std::printf("burst of %d pushes: %d received, %d stored (%s), store max seq %lld of "
                    "%lld; last push -> last store commit: %lld ms\n",
                    burst, pushes, stored, all ? "none lost" : "LOST SOME",
                    static_cast<long long>(maxSeq), static_cast<long long>(total + burst),
                    static_cast<long long>(lastStoredAt - lastPushAt));
        bench::summary("sync: burst of pushes, stored of " + std::to_string(burst), stored, "msgs",
                       {}, ">=" + std::to_string(burst));
        bench::summary("sync: burst, last push -> last store commit", lastStoredAt - lastPushAt,
                       "ms");
        runTask(aliceWs.close());
        runTask(b->dispose());
    }
    return 0;
}
