// Local store benchmarks, each beside a raw SQLite baseline measured in the same run.
#include "app_database.h"
#include "bench_summary.h"
#include "chat_dao.h"
#include "message_search.h"
#include "run_task.h"
#include "store_opener.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>

using namespace wexa::db;
using wexa::testing::runTask;
using Clock = std::chrono::steady_clock;

namespace
{

// The last figure of each measure, printed as SUMMARY lines once every benchmark has run.
struct Figure {
    double value;
    std::string unit;
    // Given in the unit of value, so the two figures can be compared directly.
    std::optional<double> baseline;
};
// The map is built on first use. Its key is the name of the measure, so a repetition replaces the
// figure of the run before it, and main prints the lines in the order of their names.
std::map<std::string, Figure> &figures()
{
    static std::map<std::string, Figure> all;
    return all;
}

// steady_clock does not follow changes of the system time, so a clock adjustment during a long run
// cannot distort the result.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Message i is stamped kBaseTs + i, so the order by time matches the order by sequence number and
// no two messages of a store tie.
constexpr qint64 kBaseTs = 1'700'000'000'000;

// Sequence numbers for conversation bumps, increasing across benchmarks so that every bump
// moves its conversation to the top of the list.
qint64 nextBumpSeq = 1'000'000;

// The rare word goes into the rows whose i leaves 7 when divided by 100,000: one row in the
// 100,000 of BM_ApplyRemoteMessage, ten (7, 100,007 and so on up to 900,007) in the 1,000,000 of
// bigStore.
QString contentOf(qint64 i)
{
    const char *extra = i % 100'000 == 7 ? " needle" : "";
    return QStringLiteral(R"({"text":"message %1 lorem ipsum dolor sit amet%2"})")
        .arg(i)
        .arg(QLatin1String(extra));
}

// An empty store file with the app's schema, in a directory of its own.
struct StoreFile {
    // Removes the directory when the StoreFile goes, so a StoreFile has to outlive the databases
    // opened on path().
    QTemporaryDir dir;
    QString path() const { return dir.filePath("wexa.sqlite"); }
    // Lets the app's own code create the tables. The value it reads is not used: an answered query
    // means that the store is open with its schema in place, and db is closed again before a raw
    // connection follows.
    StoreFile()
    {
        AppDatabase db(path());
        runTask(db.chatDao().metaValue("account"), 60000);
    }
};

// Opens without OPEN_CREATE, so a path that does not exist throws instead of giving an empty file
// without tables. WAL lets this connection read while another one writes, and NORMAL leaves
// syncing to the checkpoints instead of doing it at each commit.
std::unique_ptr<SQLite::Database> openRaw(const QString &path)
{
    auto db = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE);
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = NORMAL");
    return db;
}

// The sender is a literal, so the nine columns take eight parameters, in the order in which
// bindMessage numbers them. A parameter added in the middle shifts the numbers there.
constexpr const char *kInsertMessage =
    R"(INSERT INTO "messages" ("client_msg_id", "conversation_id", "msg_id", "sender_id", "seq",)"
    R"( "server_ts", "type", "content", "created_at") VALUES (?, ?, ?, 'u2', ?, ?, ?, ?, ?))";

// Gives row i the same values as remoteRow(i), including type 2 for one row in ten, so that the
// raw baseline and the DAO store the same data; a change to one belongs in the other. The caller
// runs and resets the statement.
void bindMessage(SQLite::Statement &insert, const std::string &conversation, qint64 i)
{
    // bind copies the text into the statement, which matters here because the strings are
    // temporaries that end with the line.
    insert.bind(1, "k" + std::to_string(i));
    insert.bind(2, conversation);
    insert.bind(3, "m" + std::to_string(i));
    insert.bind(4, static_cast<int64_t>(i));
    insert.bind(5, static_cast<int64_t>(kBaseTs + i));
    insert.bind(6, i % 10 == 3 ? 2 : 1);
    insert.bind(7, contentOf(i).toStdString());
    insert.bind(8, static_cast<int64_t>(kBaseTs + i));
}

// Baseline: the same rows, one prepared statement, one transaction.
double rawInsertRowsPerSecond(qint64 count)
{
    StoreFile file;
    auto db = openRaw(file.path());
    db->exec(R"(INSERT INTO "conversations" ("id", "type") VALUES ('c1', 'direct'))");
    // The conversation row is written before the clock starts, as in BM_ApplyRemoteMessage. The
    // time covers preparing the statement, the inserts and the commit.
    const auto start = Clock::now();
    SQLite::Transaction transaction(*db);
    SQLite::Statement insert(*db, kInsertMessage);
    for (qint64 i = 1; i <= count; ++i) {
        bindMessage(insert, "c1", i);
        insert.exec();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        insert.reset();
    }
    // Without the commit the destructor of the transaction would roll all rows back.
    transaction.commit();
    return static_cast<double>(count) / secondsSince(start);
}

MessagesCompanion remoteRow(qint64 i)
{
    return MessagesCompanion{.clientMsgId = QStringLiteral("k%1").arg(i),
                             .conversationId = QStringLiteral("c1"),
                             .msgId = std::optional<QString>(QStringLiteral("m%1").arg(i)),
                             .senderId = QStringLiteral("u2"),
                             .seq = std::optional<qint64>(i),
                             .serverTs = std::optional<qint64>(kBaseTs + i),
                             .type = i % 10 == 3 ? 2 : 1,
                             .content = contentOf(i),
                             .createdAt = kBaseTs + i};
}

// One applyRemoteMessage call per message; at most `window` calls in flight.
QCoro::Task<void> applyAll(ChatDao &dao, qint64 count, size_t window)
{
    // A sliding window in order of issue. A QCoro task starts running when it is created, so
    // pushing it already issues the call. With a window of 1 each call is awaited before the next
    // one starts; with 256 the oldest is awaited as soon as 256 are queued.
    std::deque<QCoro::Task<void>> inFlight;
    for (qint64 i = 1; i <= count; ++i) {
        MessagesCompanion row = remoteRow(i);
        const QString preview = QStringLiteral("message %1").arg(i);
        inFlight.push_back(dao.applyRemoteMessage(std::move(row), preview, i, kBaseTs + i));
        if (inFlight.size() >= window) {
            co_await std::move(inFlight.front());
            inFlight.pop_front();
        }
    }
    // Up to window - 1 calls are still queued here, 255 for a window of 256. Awaiting them keeps
    // the last writes inside the measured time and passes on an exception from any of them.
    while (!inFlight.empty()) {
        co_await std::move(inFlight.front());
        inFlight.pop_front();
    }
}

void BM_ApplyRemoteMessage(benchmark::State &state)
{
    const qint64 count = 100'000;
    const auto window = static_cast<size_t>(state.range(0));
    double baseline = 0;
    double dao = 0;
    for (auto _ : state) {
        // The baseline runs inside the loop but outside the reported time, since only what
        // SetIterationTime receives counts.
        baseline = rawInsertRowsPerSecond(count);
        StoreFile file;
        AppDatabase db(file.path());
        ConversationsCompanion conversation{.id = QStringLiteral("c1"),
                                            .type = QStringLiteral("direct")};
        runTask(db.chatDao().upsertConversation(conversation));
        const auto start = Clock::now();
        runTask(applyAll(db.chatDao(), count, window), 600000);
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        dao = static_cast<double>(count) / seconds;
        // Sequence numbers run from 1 to count, so the highest one stored has to be 100,000 when
        // the last message has arrived.
        if (runTask(db.chatDao().maxSeq("c1")) != count)
            state.SkipWithError("rows missing");
    }
    state.counters["baseline_rows_per_s"] = baseline;
    state.counters["dao_rows_per_s"] = dao;
    // Above 100 the DAO is the faster one: 50,000 rows/s beside a baseline of 200,000 gives 25.
    state.counters["ratio_pct"] = 100.0 * dao / baseline;
    figures()["store: applyRemoteMessage, " + std::to_string(window) + " in flight"] = {
        dao, "rows/s", baseline};
}
BENCHMARK(BM_ApplyRemoteMessage)
    ->ArgName("in_flight")
    ->Arg(1)
    ->Arg(256)
    ->Iterations(1)
    ->Repetitions(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One conversation of 1,000,000 messages, built once per process.
const StoreFile &bigStore()
{
    // The first benchmark that asks for the store pays for building it, outside its measured time;
    // later callers share the same file. The rows and the search index are committed in one
    // transaction.
    static std::unique_ptr<StoreFile> file = [] {
        auto made = std::make_unique<StoreFile>();
        auto db = openRaw(made->path());
        db->exec(R"(INSERT INTO "conversations" ("id", "type") VALUES ('big', 'group'))");
        SQLite::Transaction transaction(*db);
        SQLite::Statement insert(*db, kInsertMessage);
        for (qint64 i = 1; i <= 1'000'000; ++i) {
            bindMessage(insert, "big", i);
            insert.exec();
            insert.reset();
        }
        // As the app leaves it once its background work is done (see bench_search).
        indexAllMessages(*db);
        transaction.commit();
        return made;
    }();
    return *file;
}

// Seconds from subscribing to the first delivery.
template <typename T> double firstDelivery(const QueryStream<T> &stream, size_t *size = nullptr)
{
    QEventLoop loop;
    Clock::time_point delivered;
    bool done = false;
    // Declared after the variables that the callback captures, so it is destroyed before them.
    QObject context;
    const auto start = Clock::now();
    // The callback may run more than once. Only the first delivery sets the time and the size;
    // later ones return at once.
    stream.subscribe(&context, [&](const T &rows) {
        if (done)
            return;
        delivered = Clock::now();
        done = true;
        if (size)
            *size = static_cast<size_t>(rows.size());
        loop.quit();
    });
    // The loop is the timer's context object, so a timer still pending when this function returns
    // does not fire on a dead loop.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // Covers a delivery made from within subscribe: quit() on a loop that is not running yet has
    // no effect, so exec() would then wait for the timer.
    if (!done)
        loop.exec();
    return std::chrono::duration<double>(delivered - start).count();
}

// Times preparing, binding and stepping through all result rows, without reading their columns. An
// empty param stands for a query that has no placeholder.
double rawQuerySeconds(SQLite::Database &db, const std::string &sql, const std::string &param)
{
    const auto start = Clock::now();
    SQLite::Statement statement(db, sql);
    if (!param.empty())
        statement.bind(1, param);
    int rows = 0;
    while (statement.executeStep())
        ++rows;
    benchmark::DoNotOptimize(rows);
    return secondsSince(start);
}

void BM_WatchMessagesFirstDelivery(benchmark::State &state)
{
    const StoreFile &file = bigStore();
    AppDatabase db(file.path());
    runTask(db.chatDao().maxSeq("big"), 600000); // open (and index) outside the measurement
    // The store's check runs in the background after opening. Waiting until stats() has counted it
    // keeps it from competing with the queries measured below.
    wexa::testing::waitUntil([&] { return db.stats().checks > 0; }, 600000);
    auto raw = openRaw(file.path());
    const std::string select =
        R"(SELECT "client_msg_id", "conversation_id", "msg_id", "sender_id", "seq", "server_ts",)"
        R"( "type", "content", "reply_to", "mentions", "state", "status", "created_at")"
        R"( FROM "messages" )";
    // The leading space matters: the text is appended either directly to select or after an
    // INDEXED BY clause, which has to stand between the table name and WHERE.
    const std::string order =
        R"( WHERE "conversation_id" = ? ORDER BY COALESCE("server_ts", "created_at") DESC,)"
        R"( "seq" DESC LIMIT 200)";
    double baseline = 0;
    double withoutExtraIndex = 0;
    size_t delivered = 0;
    double last = 0;
    for (auto _ : state) {
        // Both queries run in each round, but only the pair from the last round reaches the
        // counters and the summary.
        baseline = rawQuerySeconds(*raw, select + order, "big");
        last = firstDelivery(db.chatDao().watchMessages("big"), &delivered);
        state.SetIterationTime(last);
    }
    // INDEXED BY ties SQLite to this one index, and preparing the statement fails if the index
    // cannot be used. The query runs once, after the loop, as a comparison with the plan that
    // SQLite picks itself.
    withoutExtraIndex =
        rawQuerySeconds(*raw, select + "INDEXED BY messages_conv_idx" + order, "big");
    state.counters["baseline_ms"] = baseline * 1000;
    state.counters["raw_conv_idx_only_ms"] = withoutExtraIndex * 1000;
    figures()["store: watchMessages first delivery (1M rows)"] = {last * 1000, "ms",
                                                                  baseline * 1000};
    state.counters["rows"] = static_cast<double>(delivered);
}
BENCHMARK(BM_WatchMessagesFirstDelivery)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Opening the 1,000,000-message store with SQLite's quick check before the first query,
// beside the open that leaves the check to a thread of its own, and the app's database
// answering its first query (the signed-in list waits for that) while its check runs.
void BM_OpenLargeStore(benchmark::State &state)
{
    const StoreFile &file = bigStore();
    double withCheck = 0;
    double withoutCheck = 0;
    double firstQuery = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        OpenedStore unchecked = openStore(file.path(), QuickCheck::later);
        withoutCheck = secondsSince(start);
        // Closed before the next open, so that the checked open does not share the file with this
        // connection.
        unchecked.db.reset();
        start = Clock::now();
        OpenedStore checked = openStore(file.path(), QuickCheck::now);
        withCheck = secondsSince(start);
        checked.db.reset();
        if (checked.rebuild || unchecked.rebuild)
            state.SkipWithError("store was rebuilt");
        state.SetIterationTime(withCheck);

        AppDatabase db(file.path());
        // The clock starts after the constructor, so this is the time that a caller waits for its
        // first answer.
        start = Clock::now();
        runTask(db.chatDao().metaValue("account"), 60000);
        firstQuery = secondsSince(start);
        // The check has to end within the round; otherwise it would still be reading the file
        // while the next round times its opens.
        if (!wexa::testing::waitUntil([&] { return db.stats().checks > 0; }, 60000))
            state.SkipWithError("the check did not finish");
    }
    state.counters["without_check_ms"] = withoutCheck * 1000;
    state.counters["app_first_query_ms"] = firstQuery * 1000;
    figures()["store: open with quick_check (1M rows)"] = {withCheck * 1000, "ms",
                                                           withoutCheck * 1000};
    // The baseline here is the open with the check, so the line shows what a caller gains when the
    // check runs beside the first query.
    figures()["store: first query, check beside it (1M rows)"] = {firstQuery * 1000, "ms",
                                                                  withCheck * 1000};
}
BENCHMARK(BM_OpenLargeStore)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// 10,000 conversations, built once per process.
const StoreFile &conversationStore()
{
    static std::unique_ptr<StoreFile> file = [] {
        auto made = std::make_unique<StoreFile>();
        auto db = openRaw(made->path());
        SQLite::Transaction transaction(*db);
        SQLite::Statement insert(
            *db, R"(INSERT INTO "conversations" ("id", "type", "name", "last_seq", "last_at",)"
                 R"( "last_text", "last_sender_id") VALUES (?, 'group', ?, ?, ?, ?, 'u2'))");
        // Conversation i gets sequence number i and time kBaseTs + i, so c9999 heads the list at
        // first. Both conversation benchmarks write to this shared file, and their bumps start
        // above 1,000,000, well clear of these values.
        for (int i = 0; i < 10'000; ++i) {
            insert.bind(1, "c" + std::to_string(i));
            insert.bind(2, "group " + std::to_string(i));
            insert.bind(3, i);
            insert.bind(4, static_cast<int64_t>(kBaseTs + i));
            insert.bind(5, "preview of the newest message " + std::to_string(i));
            insert.exec();
            insert.reset();
        }
        transaction.commit();
        return made;
    }();
    return *file;
}

// Seconds from issuing a change to the delivery that shows it, per change.
void BM_WatchConversationsDelivery(benchmark::State &state)
{
    const StoreFile &file = conversationStore();
    AppDatabase db(file.path());
    ChatDao &dao = db.chatDao();
    auto raw = openRaw(file.path());
    QObject context;
    QEventLoop loop;
    // No stored sequence number is negative, so the deliveries before the first bump cannot match.
    qint64 wanted = -1;
    Clock::time_point delivered;
    quint64 deliveries = 0;
    dao.watchConversations().subscribe(&context, [&](const QList<Conversation> &rows) {
        ++deliveries;
        if (!rows.isEmpty() && rows.first().lastSeq == wanted) {
            delivered = Clock::now();
            loop.quit();
        }
    });
    // The first delivery is the initial query and not the answer to a change, so it has to be over
    // before the timing starts.
    wexa::testing::waitUntil([&] { return deliveries > 0; }, 60000);
    const std::string select =
        R"(SELECT "id", "type", "name", "owner_id", "last_seq", "last_at", "read_seq",)"
        R"( "last_text", "last_sender_id", "peer_user_id", "peer_wexa_no", "peer_account")"
        R"( FROM "conversations")"
        R"( ORDER BY COALESCE("last_at", "last_seq") DESC, "last_seq" DESC)";
    double baseline = 0;
    double last = 0;
    for (auto _ : state) {
        baseline = rawQuerySeconds(*raw, select, "");
        const qint64 next = ++nextBumpSeq;
        // Set before the write is issued, so that the callback already knows which delivery to
        // stop at. The first bump has number 1,000,001 and goes to c1, with a time later than that
        // of any seeded row.
        wanted = next;
        const auto start = Clock::now();
        auto write = dao.bumpConversation(QStringLiteral("c%1").arg(next % 10'000), kBaseTs + next,
                                          QStringLiteral("new"), QStringLiteral("u1"), next);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        last = std::chrono::duration<double>(delivered - start).count();
        state.SetIterationTime(last);
    }
    figures()["store: watchConversations delivery (10k rows)"] = {last * 1000, "ms",
                                                                  baseline * 1000};
    state.counters["baseline_ms"] = baseline * 1000;
    // Replacing zero characters at " ORDER" inserts NOT INDEXED behind the table name. SQLite then
    // has to sort the rows itself, which shows what an index saves the baseline query.
    state.counters["raw_sorted_ms"] =
        rawQuerySeconds(*raw, std::string(select).replace(select.find(" ORDER"), 0, " NOT INDEXED"),
                        "") *
        1000;
}
BENCHMARK(BM_WatchConversationsDelivery)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// With awaitEach each write finishes before the next one is issued; without it all of them are
// issued first and awaited in the second loop. The numbers are consecutive, so a burst of 1,000
// touches 1,000 different conversations.
QCoro::Task<void> bumpBurst(ChatDao &dao, qint64 first, int count, bool awaitEach)
{
    std::vector<QCoro::Task<void>> writes;
    for (int i = 0; i < count; ++i) {
        const qint64 seq = first + i;
        auto write = dao.bumpConversation(QStringLiteral("c%1").arg(seq % 10'000), kBaseTs + seq,
                                          QStringLiteral("burst"), QStringLiteral("u1"), seq);
        if (awaitEach)
            co_await std::move(write);
        else
            writes.push_back(std::move(write));
    }
    for (auto &w : writes)
        co_await std::move(w);
}

// A burst of 1,000 commits: how many re-queries and GUI deliveries it causes.
void BM_WatchConversationsBurst(benchmark::State &state)
{
    const bool awaitEach = state.range(0) != 0;
    const StoreFile &file = conversationStore();
    AppDatabase db(file.path());
    ChatDao &dao = db.chatDao();
    QObject context;
    quint64 deliveries = 0;
    qint64 newestSeq = 0;
    dao.watchConversations().subscribe(&context, [&](const QList<Conversation> &rows) {
        ++deliveries;
        newestSeq = rows.isEmpty() ? 0 : rows.first().lastSeq;
    });
    wexa::testing::waitUntil([&] { return deliveries > 0; }, 60000);
    double perBurstDeliveries = 0;
    double perBurstRuns = 0;
    for (auto _ : state) {
        // Both counts keep growing for as long as the database is open, so a burst is measured as
        // the difference between two readings.
        const quint64 deliveriesBefore = deliveries;
        const quint64 runsBefore = db.stats().watchRuns;
        // Reserves 1,000 numbers, first to first + 999, so that the next burst starts above them.
        const qint64 first = nextBumpSeq + 1;
        nextBumpSeq += 1000;
        const auto start = Clock::now();
        runTask(bumpBurst(dao, first, 1000, awaitEach), 600000);
        const qint64 last = first + 999;
        // The writes can be done before the list shows them. Waiting for the last number at the
        // top of the list includes the final delivery in the time and in the counts.
        wexa::testing::waitUntil([&] { return newestSeq == last; }, 60000);
        state.SetIterationTime(secondsSince(start));
        perBurstDeliveries = static_cast<double>(deliveries - deliveriesBefore);
        perBurstRuns = static_cast<double>(db.stats().watchRuns - runsBefore);
    }
    state.counters["deliveries"] = perBurstDeliveries;
    state.counters["requeries"] = perBurstRuns;
}
BENCHMARK(BM_WatchConversationsBurst)
    ->ArgName("await_each")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The tasks, timers and event loops of the benchmarks need an application object, so it exists
    // before the first of them runs.
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv; anything left over ends the program
    // before a long run starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only benchmarks that ran have left a figure, so a filter on the command line shortens this
    // list too.
    for (const auto &[measure, f] : figures())
        wexa::bench::summary(measure, f.value, f.unit, f.baseline);
    return 0;
}
