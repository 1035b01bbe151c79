// Chat service throughput against a real wexa-server on loopback:
//  1. synchronising a conversation of N messages (default 100,000) into an empty store,
//     beside the store's own applyRemoteMessage rate measured in the same run;
//  2. a burst of 5,000 pushed messages: all stored, none lost, and the time from the last
//     push to the last store commit;
//  3. a large account: C conversations (default 10,000) with M messages each (default 5), all
//     behind, into an empty store: the time ChatService::open takes, the time to the merged
//     list and the time to fully caught up (beside syncing the same number of messages of one
//     conversation, from phase 1's rate); and the list merge's store job, new and unchanged
//     (beside reading the same rows back).
// Usage: bench_chat_sync [messages] [burst] [conversations] [per-conversation]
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

// count groups of the user with perConversation messages each from sender, on the server's
// store while it is stopped.
void seedGroups(ServerProcess &server, const QString &userId, const QString &senderId, int count,
                int perConversation)
{
    server.stop();
    SQLite::Database db(QDir(server.dataDir()).filePath("wexa-server.sqlite").toStdString(),
                        SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(db);
    SQLite::Statement conv(db, "INSERT INTO conversations(id, type, owner_id, name, last_seq, "
                               "last_msg_at, created_at) VALUES(?, 'group', ?, ?, ?, ?, ?)");
    SQLite::Statement member(db, "INSERT INTO members(conversation_id, user_id, read_seq, "
                                 "joined_at) VALUES(?, ?, 0, ?)");
    SQLite::Statement message(db, "INSERT INTO messages(id, conversation_id, seq, sender_id, "
                                  "client_msg_id, type, content, server_ts) "
                                  "VALUES(?, ?, ?, ?, ?, 1, ?, ?)");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const std::string id = "lbench" + std::to_string(i);
        const qint64 at = now - qint64(i) * 60000;
        conv.bind(1, id);
        conv.bind(2, senderId.toStdString());
        conv.bind(3, "group " + std::to_string(i));
        conv.bind(4, perConversation);
        conv.bind(5, static_cast<int64_t>(at));
        conv.bind(6, static_cast<int64_t>(at));
        conv.exec();
        conv.reset();
        for (const QString &who : {userId, senderId}) {
            member.bind(1, id);
            member.bind(2, who.toStdString());
            member.bind(3, static_cast<int64_t>(at));
            member.exec();
            member.reset();
        }
        for (int seq = 1; seq <= perConversation; ++seq) {
            const std::string key = id + "-" + std::to_string(seq);
            message.bind(1, "m" + key);
            message.bind(2, id);
            message.bind(3, seq);
            message.bind(4, senderId.toStdString());
            message.bind(5, "c" + key);
            message.bind(6, textContent(QStringLiteral("catch-up %1").arg(seq)).toStdString());
            message.bind(7, static_cast<int64_t>(at - perConversation + seq));
            message.exec();
            message.reset();
        }
    }
    tx.commit();
    if (!server.restart())
        throw std::runtime_error("server did not restart");
}

// Conversations of the store whose history is complete up to at least seq.
qint64 completeUpTo(db::AppDatabase &database, qint64 seq)
{
    return runTask(database.run([seq](db::DbConnection &c) {
        auto query = c.query(R"(SELECT COUNT(*) FROM "sync_marks" WHERE "complete_seq" >= ?)");
        query->bind(1, seq);
        query->step();
        return query->int64(0);
    }));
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
    const int conversations = argc > 3 ? QString(argv[3]).toInt() : 10000;
    const int perConversation = argc > 4 ? QString(argv[4]).toInt() : 5;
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

    double syncRate = 0;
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
        syncRate = rate;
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

    // 3. A large account, every conversation behind.
    if (conversations > 0) {
        const User carol = registerUser(base, "13800000003");
        seedGroups(server, carol.auth.user.id, alice.auth.user.id, conversations, perConversation);
        QTemporaryDir carolDir;
        db::AppDatabase database(QDir(carolDir.path()).filePath("wexa.sqlite"));
        runTask(database.chatDao().metaValue("warm-up")); // the store's open is not the service's
        QElapsedTimer timer;
        timer.start();
        auto service = runTask(
            ChatService::open(database, sessionOf(base, carol), quietOptions(carolDir.path())),
            phaseMs());
        const qint64 openMs = timer.elapsed();
        runTask(service->listRefreshed(), phaseMs());
        const qint64 listMs = timer.elapsed();
        const bool caughtUp = waitUntil(
            [&] { return completeUpTo(database, perConversation) >= conversations; }, phaseMs());
        const qint64 caughtUpMs = timer.elapsed();
        const qint64 messages = qint64(conversations) * perConversation;
        // One conversation of as many messages at phase 1's rate.
        const double oneConversationMs = syncRate > 0 ? double(messages) * 1000.0 / syncRate : 0;
        std::printf("large account, %d conversations x %d messages behind: open %lld ms, list "
                    "merged %lld ms, %s %lld ms (one conversation of %lld messages: %.0f ms)\n",
                    conversations, perConversation, static_cast<long long>(openMs),
                    static_cast<long long>(listMs), caughtUp ? "caught up" : "NOT caught up",
                    static_cast<long long>(caughtUpMs), static_cast<long long>(messages),
                    oneConversationMs);
        const std::string what = std::to_string(conversations) + " conversations";
        // The list request alone, for the time to the merged list.
        RestClient rest(base);
        QElapsedTimer fetch;
        fetch.start();
        const QList<ConversationDto> list = runTask(rest.conversations(carol.auth.access));
        const double fetchMs = double(fetch.nsecsElapsed()) / 1e6;
        bench::summary("sync: ChatService::open, " + what + " (ms)", double(openMs), "ms", {},
                       "<200");
        bench::summary("sync: open -> list merged, " + what + " (ms)", double(listMs), "ms",
                       fetchMs);
        bench::summary(
            "sync: catch-up, " + what + " x " + std::to_string(perConversation) + " behind (ms)",
            caughtUp ? double(caughtUpMs) : double(phaseMs()), "ms",
            oneConversationMs > 0 ? std::optional<double>(oneConversationMs) : std::nullopt);
        runTask(service->dispose());

        // The merge's store job alone, for the list the server gave.
        QList<db::ServerConversation> rows;
        for (const ConversationDto &dto : list) {
            db::ServerConversation row;
            row.id = dto.id;
            row.type = dto.type;
            row.name = dto.name;
            row.lastSeq = dto.lastMsgSeq;
            row.lastAt = dto.lastMsgAt;
            row.readSeq = dto.readSeq;
            rows.append(row);
        }
        db::AppDatabase fresh(QDir(carolDir.path()).filePath("merge-only.sqlite"));
        runTask(fresh.chatDao().metaValue("warm-up"));
        const auto timed = [](auto task) {
            QElapsedTimer t;
            t.start();
            runTask(std::move(task), phaseMs());
            return double(t.nsecsElapsed()) / 1e6;
        };
        const double insertMs = timed(fresh.chatDao().mergeConversations(rows));
        const double unchangedMs = timed(fresh.chatDao().mergeConversations(rows));
        const double readMs = timed(fresh.chatDao().allConversations());
        std::printf("list merge store job, %lld rows: new %.1f ms, unchanged %.1f ms (reading "
                    "them back: %.1f ms)\n",
                    static_cast<long long>(rows.size()), insertMs, unchangedMs, readMs);
        bench::summary("sync: list merge store job, " + what + " new (ms)", insertMs, "ms", readMs,
                       "<200");
        bench::summary("sync: list merge store job, " + what + " unchanged (ms)", unchangedMs, "ms",
                       readMs, "<200");
    }
    return 0;
}
