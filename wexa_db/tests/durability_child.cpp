// Writes through the store, reports each returned write on stdout, then waits to be killed.
#include "app_database.h"
#include "chat_dao.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace wexa::db;

namespace
{
QCoro::Task<void> writeAll(ChatDao &dao, int count)
{
    // Stored before the loop so that each applied message has a conversation row to update.
    co_await dao.upsertConversation(
        ConversationsCompanion{.id = QStringLiteral("c1"), .type = QStringLiteral("direct")});
    co_await dao.setMetaValue(QStringLiteral("auth.refresh"), QStringLiteral("durable-token"));
    // Row i can be recomputed from its number: i = 3 gives id "k3", seq 3, time 1003 and "preview
    // 3".
    for (int i = 1; i <= count; ++i) {
        // Arguments are named first: GCC 12 mishandles aggregate temporaries in co_await.
        MessagesCompanion row{.clientMsgId = QStringLiteral("k%1").arg(i),
                              .conversationId = QStringLiteral("c1"),
                              .senderId = QStringLiteral("u2"),
                              .seq = std::optional<qint64>(i),
                              .serverTs = std::optional<qint64>(1000 + i),
                              .content = QStringLiteral("{}"),
                              .createdAt = 1000 + i};
        const QString preview = QStringLiteral("preview %1").arg(i);
        co_await dao.applyRemoteMessage(std::move(row), preview, i, 1000 + i);
        std::printf("written %d\n", i);
        // A pipe is block-buffered, so without the flush a kill could lose lines for writes that
        // had already returned.
        std::fflush(stdout);
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    AppDatabase db(QString::fromLocal8Bit(argv[1]));
    const int count = std::atoi(argv[2]);
    QTimer::singleShot(0, &app, [&] {
        // The lambda captures nothing and takes its inputs as parameters: those are kept in the
        // coroutine frame, while captures would die with the temporary lambda at the first
        // suspension. Exceptions are caught inside because nobody awaits the task.
        [](ChatDao &dao, int count) -> QCoro::Task<void> {
            try {
                co_await writeAll(dao, count);
            } catch (const std::exception &e) {
                std::printf("error %s\n", e.what());
                std::fflush(stdout);
            }
        }(db.chatDao(), count);
    });
    // Nothing here quits the loop, so the process stays up after the last write or an error.
    return app.exec();
}
