// Message search over a store of 1,000,000 messages of mixed Chinese, Latin and emoji text,
// each figure beside the LIKE scan (what search did before the index) in the same run.
#include "app_database.h"
#include "bench_summary.h"
#include "chat_dao.h"
#include "message_search.h"
#include "run_task.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace wexa::db;
using wexa::testing::runTask;
using Clock = std::chrono::steady_clock;

namespace
{

// One line of the final summary. The baseline is empty for figures that have no scan to compare
// with.
struct Figure {
    double value;
    std::string unit;
    std::optional<double> baseline;
    std::string goal;
};
// Results gathered by the benchmarks and printed by main() once all have run. The name of the
// measure is the key, so a second result under the same name replaces the first, and the output is
// sorted by name.
std::map<std::string, Figure> &figures()
{
    static std::map<std::string, Figure> all;
    return all;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. The rank is rounded to the
// nearest sample, without interpolation: for ten values and p = 0.5 it is 0.5 * 9 + 0.5 = 5, the
// sixth smallest. A p of 1 gives the largest; no samples give 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

constexpr qint64 kRows = 1'000'000;
constexpr qint64 kBaseTs = 1'700'000'000'000;

// Chinese words, the most frequent first; picked with a skew so that some are everywhere and
// some rare, as in real chat.
const char *const kWords[] = {
    "我们",   "你好", "今天", "明天", "时间", "工作", "问题", "朋友", "知道",   "现在", "已经",
    "一起",   "可以", "什么", "没有", "觉得", "还是", "这个", "那个", "东西",   "晚上", "早上",
    "吃饭",   "开会", "下班", "周末", "电影", "音乐", "天气", "下雨", "出门",   "回家", "地铁",
    "公司",   "项目", "文件", "图片", "视频", "发送", "收到", "谢谢", "不客气", "好的", "哈哈",
    "真的",   "厉害", "加油", "辛苦", "生日", "快乐", "旅行", "北京", "上海",   "广州", "深圳",
    "咖啡",   "奶茶", "火锅", "超市", "医院", "学校", "老师", "同学", "孩子",   "父母", "妈妈",
    "爸爸",   "手机", "电脑", "网络", "密码", "账号", "银行", "快递", "包裹",   "地址", "电话",
    "会议室", "报告", "预算", "客户", "合同", "签字", "审批", "邮件", "日程",   "机票", "酒店",
    "护照",   "签证", "行李", "航班", "延误", "取消", "退款", "发票", "优惠",   "红包", "转账",
    "麒麟",   "琵琶", "饕餮", "鹦鹉", "蝙蝠", "橄榄", "葡萄", "枇杷", "玫瑰",   "蜻蜓",
};
constexpr int kWordCount = int(sizeof kWords / sizeof *kWords);
// contentOf() draws from this list and the next with the literal bounds 10 and 6; a change in
// length must be made there too.
const char *const kLatin[] = {"ok",     "lorem", "ipsum", "dolor",  "meeting",
                              "Friday", "PDF",   "v2",    "report", "lunch"};
const char *const kEmoji[] = {"😀", "👍", "🎉", "❤️", "😂", "🙏🏻"};

// A xorshift generator with a fixed start, so every run writes the same messages and the figures
// stay comparable. The state must never be zero, because zero would yield only zeros.
struct Dice {
    quint64 state = 88172645463325252ull;
    quint64 next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // The bound must be positive, as it is the divisor.
    int below(int bound) { return int(next() % quint64(bound)); }
    // Skewed towards 0: the square of a uniform draw.
    int skewed(int bound)
    {
        // With a bound of 100, a draw of 0.5 gives index 25, and index 0 comes up for every draw
        // below 0.1, about one time in ten.
        const double u = double(next() % 1'000'000) / 1e6;
        return std::min(bound - 1, int(u * u * bound));
    }
};

// The remainder of i by 3 picks the style: 1 is a fixed Latin sentence with its number, 2 is
// Chinese with Latin words mixed in, 0 is Chinese without them. The Chinese styles have 3 to 10
// words, with emoji and commas strewn between. The order of the draws shapes all later rows, so
// adding one changes the whole store.
std::string contentOf(Dice &dice, qint64 i)
{
    std::string text;
    if (i % 3 == 1) {
        text = "message " + std::to_string(i) + " lorem ipsum dolor sit amet";
    } else {
        const int words = 3 + dice.below(8);
        for (int w = 0; w < words; ++w) {
            text += kWords[dice.skewed(kWordCount)];
            if (i % 3 == 2 && dice.below(4) == 0)
                text += std::string(" ") + kLatin[dice.below(10)] + " ";
            if (dice.below(6) == 0)
                text += kEmoji[dice.below(6)];
            if (dice.below(5) == 0)
                text += "，";
        }
    }
    // Rows 7, 100007 and so on up to 900007 get the word, ten in a million. All of them have type
    // 1 in makeStore(), so the type filter of the scan keeps them.
    if (i % 100'000 == 7)
        text += " needle";
    // The text is put into the JSON without escaping, so the word lists must not contain quotes or
    // backslashes.
    return R"({"text":")" + text + R"("})";
}

// A store of kRows messages in 1,000 conversations as an older build left it (no index), written
// by a connection of its own.
std::unique_ptr<QTemporaryDir> makeStore()
{
    auto dir = std::make_unique<QTemporaryDir>();
    const QString path = dir->filePath("wexa.sqlite");
    {
        AppDatabase db(path);
        // Waiting for one query makes sure the store has opened and created its tables before the
        // raw connection takes over the file.
        runTask(db.chatDao().metaValue("account"), 60000);
    }
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
    raw.exec("PRAGMA journal_mode = WAL");
    raw.exec("PRAGMA synchronous = NORMAL");
    // A negative size is in KiB, so this allows 256 MiB of page cache for the bulk insert.
    raw.exec("PRAGMA cache_size = -262144");
    // Without the tables there is no index, and the next open has to build it. The triggers must
    // go before the rows are written, or the inserts would run with the search still half in
    // place.
    for (const char *sql :
         {R"(DROP TRIGGER "message_search_edit")", R"(DROP TRIGGER "message_search_remove")",
          R"(DROP TABLE "message_search")", R"(DROP TABLE "message_search_changes")",
          R"(DROP TABLE "message_search_state")"})
        raw.exec(sql);
    SQLite::Transaction transaction(raw);
    SQLite::Statement conversation(
        raw, R"(INSERT INTO "conversations" ("id", "type") VALUES (?, 'group'))");
    for (int c = 0; c < 1000; ++c) {
        conversation.bind(1, "c" + std::to_string(c));
        conversation.exec();
        conversation.reset();
    }
    SQLite::Statement insert(
        raw,
        R"(INSERT INTO "messages" ("client_msg_id", "conversation_id", "msg_id", "sender_id",)"
        R"( "seq", "server_ts", "type", "content", "created_at") VALUES (?, ?, ?, 'u2', ?, ?, ?,)"
        R"( ?, ?))");
    Dice dice;
    for (qint64 i = 1; i <= kRows; ++i) {
        insert.bind(1, "k" + std::to_string(i));
        // Messages go round the conversations, and the sequence number rises by one with each
        // round: i = 1 is number 1 in c1, i = 1001 is number 2 there.
        insert.bind(2, "c" + std::to_string(i % 1000));
        insert.bind(3, "m" + std::to_string(i));
        insert.bind(4, static_cast<int64_t>(i / 1000 + 1));
        insert.bind(5, static_cast<int64_t>(kBaseTs + i));
        // One row in ten has type 2, which the scan leaves out.
        insert.bind(6, i % 10 == 3 ? 2 : 1);
        insert.bind(7, contentOf(dice, i));
        insert.bind(8, static_cast<int64_t>(kBaseTs + i));
        insert.exec();
        insert.reset();
    }
    transaction.commit();
    return dir;
}

// One store per process: BM_BuildIndexInBackground (the first benchmark) indexes it as the app
// does; when that one is filtered out, it is indexed in one go here.
const QTemporaryDir &store()
{
    // Built on the first call and shared by all benchmarks, so what one does to the file, such as
    // indexing it, is there for the next. The directory goes away when the process ends.
    static std::unique_ptr<QTemporaryDir> dir = makeStore();
    return *dir;
}

QString indexedStore()
{
    const QString path = store().filePath("wexa.sqlite");
    bool indexed = false;
    {
        AppDatabase db(path);
        // The block closes this store before the raw connection below writes, so the two never
        // build the index side by side.
        indexed = runTask(db.chatDao().messageSearchIndexed(), 600000);
    }
    if (!indexed) {
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("PRAGMA cache_size = -262144");
        SQLite::Transaction transaction(raw);
        indexAllMessages(raw);
        transaction.commit();
    }
    return path;
}

// The scan as search ran it before the index, on a connection of its own.
double scanMs(SQLite::Database &raw, const std::string &text)
{
    // The clock starts before the statement is prepared and stops after the last row, so preparing
    // is part of the figure. The pattern begins with a wildcard, which keeps an ordinary index on
    // the content from narrowing the search. Text passed in must hold no % or _, as LIKE would
    // read them as wildcards.
    const auto start = Clock::now();
    SQLite::Statement query(
        raw, R"(SELECT "client_msg_id", "conversation_id", "msg_id", "sender_id", "seq",)"
             R"( "server_ts", "type", "content", "reply_to", "mentions", "state", "status",)"
             R"( "created_at" FROM "messages" WHERE "type" IN (1, 3, 4, 5) AND "content" LIKE ?)"
             R"( ORDER BY COALESCE("server_ts", "created_at") DESC, "seq" DESC LIMIT 50)");
    query.bind(1, "%" + text + "%");
    int rows = 0;
    while (query.executeStep())
        ++rows;
    benchmark::DoNotOptimize(rows);
    return msSince(start);
}

double searchMs(ChatDao &dao, const QString &text, qsizetype *found = nullptr)
{
    const auto start = Clock::now();
    // The time covers the whole round trip through the store's task, as a caller in the app would
    // feel it.
    const qsizetype n = runTask(dao.searchAllMessages(text), 600000).size();
    const double ms = msSince(start);
    if (found)
        *found = n;
    return ms;
}

// A file as an older build left it: the index is built in the background at open, while other
// store work goes on (a small job every 100 ms, whose round trip is measured).
void BM_BuildIndexInBackground(benchmark::State &state)
{
    const QString path = store().filePath("wexa.sqlite");
    for (auto _ : state) {
        AppDatabase db(path);
        ChatDao &dao = db.chatDao();
        std::vector<double> jobs;
        const auto start = Clock::now();
        // Each question whether the index is ready doubles as the small job being timed. The pause
        // lies outside the job's time but inside the total, so the end of the build may be noticed
        // about 100 ms late.
        for (;;) {
            const auto job = Clock::now();
            const bool done = runTask(dao.messageSearchIndexed(), 600000);
            jobs.push_back(msSince(job));
            if (done)
                break;
            QThread::msleep(100);
        }
        const double seconds = msSince(start) / 1000;
        state.SetIterationTime(seconds);
        state.counters["store_job_p50_ms"] = percentile(jobs, 0.5);
        state.counters["store_job_p90_ms"] = percentile(jobs, 0.9);
        state.counters["store_job_p99_ms"] = percentile(jobs, 0.99);
        state.counters["store_job_max_ms"] = percentile(jobs, 1.0);
        state.counters["store_jobs"] = static_cast<double>(jobs.size());
        figures()["search index built in the background, 1M rows"] = {seconds, "s", std::nullopt,
                                                                      ""};
        figures()["store job round trip while it builds (p99)"] = {percentile(jobs, 0.99), "ms",
                                                                   std::nullopt, ""};
    }
}
// A single iteration, because the file is indexed afterwards and a second pass would find nothing
// to build. It is registered first for the same reason: the others index the store if they come
// before it.
BENCHMARK(BM_BuildIndexInBackground)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SearchWord(benchmark::State &state)
{
    const bool rare = state.range(0) != 0;
    const QString text = rare ? QStringLiteral("needle") : QStringLiteral("lorem");
    const QString path = indexedStore();
    AppDatabase db(path);
    // After SkipWithError() the measuring loop below doesn't run.
    if (!runTask(db.chatDao().messageSearchIndexed(), 600000))
        state.SkipWithError("index not built");
    // The store's check reads the whole file on a thread of its own: not while measuring.
    wexa::testing::waitUntil([&] { return db.stats().checks > 0; }, 600000);
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
    std::vector<double> index;
    std::vector<double> scan;
    qsizetype found = 0;
    for (auto _ : state) {
        // Scan and search take turns on the same file, so both meet the same conditions. Only the
        // search is reported as the iteration's time; the scan goes into a counter and the
        // baseline.
        scan.push_back(scanMs(raw, text.toStdString()));
        index.push_back(searchMs(db.chatDao(), text, &found));
        state.SetIterationTime(index.back() / 1000);
    }
    state.counters["scan_ms"] = percentile(scan, 0.5);
    state.counters["found"] = static_cast<double>(found);
    figures()[std::string("search all, 1M rows, ") + (rare ? "rare" : "common") +
              " word (median)"] = {percentile(index, 0.5), "ms", percentile(scan, 0.5),
                                   rare ? "<20" : ""};
}
BENCHMARK(BM_SearchWord)
    ->ArgName("rare")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One- and two-character Chinese queries: frequent and rare words, their characters, and
// characters no message holds.
std::vector<std::string> shortChineseQueries()
{
    std::vector<std::string> queries;
    // Every fifth word, so both the frequent front and the rare end of the list are covered. Each
    // word gives two queries: "我们" gives "我们" and "们". All words have at least two characters,
    // which keeps the cuts within bounds.
    for (int w = 0; w < kWordCount; w += 5) {
        // Its first two characters, and its second alone (three bytes each in UTF-8).
        const std::string word = kWords[w];
        queries.push_back(word.substr(0, 6));
        queries.push_back(word.substr(3, 3));
    }
    // The first three use characters that occur in no word. Both characters of the last are
    // common, but they never stand side by side, so a search that only checked single characters
    // would wrongly find it.
    for (const char *absent : {"龘", "靐", "齉齾", "你们"})
        queries.push_back(absent);
    return queries;
}

void BM_SearchShortChinese(benchmark::State &state)
{
    const QString path = indexedStore();
    AppDatabase db(path);
    if (!runTask(db.chatDao().messageSearchIndexed(), 600000))
        state.SkipWithError("index not built");
    // The store's check reads the whole file on a thread of its own: not while measuring.
    wexa::testing::waitUntil([&] { return db.stats().checks > 0; }, 600000);
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
    const std::vector<std::string> queries = shortChineseQueries();
    std::vector<double> index;
    std::vector<double> scan;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const std::string &q : queries)
            index.push_back(searchMs(db.chatDao(), QString::fromStdString(q)));
        // The iteration's time is the whole round of queries; the counters below come from the
        // single ones.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // The scans run once, after the loop, since each is slow and their time must not count. The
    // index thus has three samples for each query and the scan one.
    for (const std::string &q : queries)
        scan.push_back(scanMs(raw, q));
    state.counters["queries"] = static_cast<double>(queries.size());
    state.counters["index_p50_ms"] = percentile(index, 0.5);
    state.counters["index_max_ms"] = percentile(index, 1.0);
    state.counters["scan_p50_ms"] = percentile(scan, 0.5);
    figures()["search all, 1M rows, 1-2 Chinese characters (p95)"] = {
        percentile(index, 0.95), "ms", percentile(scan, 0.95), "<50"};
}
BENCHMARK(BM_SearchShortChinese)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Debug output is switched off so that writing logs doesn't add to the measured times.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    // Removes the flags it knows from the arguments; whatever is left over is reported on the next
    // line and ends the program before the costly store is built.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Benchmarks that were filtered out left no figures, so the summary lists only what ran.
    for (const auto &[measure, f] : figures())
        wexa::bench::summary(measure, f.value, f.unit, f.baseline, f.goal);
    return 0;
}
