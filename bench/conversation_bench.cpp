// The conversation screen against a real wexa-server on loopback, each figure beside a
// baseline measured in the same run:
//  1. opening a conversation of N stored messages (default 1,000,000): construction → first
//     painted list, beside the store's first delivery of the same query alone;
//  2. messages pushed at R per second (default 100): channel push received → bubble painted,
//     p50/p99, beside channel push received → the store's delivery to a watcher;
//  3. scrolling M loaded messages of mixed kinds (default 10,000): frame time and the growth
//     of resident memory, beside a plain QListView over M strings.
// Usage: bench_conversation [--messages N] [--rate R] [--pushes P] [--loaded M] [--runs K]
// Every wait is bounded; results end as SUMMARY lines (bench_summary.h).
#include "bench_session.h"
#include "bench_summary.h"
#include "chat_service.h"
#include "conversation/conversation_page.h"
#include "conversation/message_list_model.h"
#include "conversation/message_list_view.h"
#include "format.h"
#include "rest_client.h"
#include "run_task.h"
#include "server_process.h"
#include "ws_client.h"

#include "app_database.h"
#include "chat_dao.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace wexa;
using namespace wexa::testing;
using wexa::bench::monotonicNs;
using wexa::bench::quantile;

namespace
{

// Defaults for each run; main() clamps values given on the command line to at least 1, so the
// divisions by the rate and the loops over these counts never meet zero or a negative.
struct Options {
    qint64 messages = 1000000;
    int rate = 100;
    int pushes = 1000;
    int loaded = 10000;
    int runs = 10;
};

// Seeded rows are numbered above anything the server hands out during the run.
constexpr qint64 kSeqBase = 10000000;

// Resident memory of this process in KiB.
double residentKiB()
{
    // The kernel's line has the form "VmRSS:   123456 kB": cutting the six characters of the
    // label, trimming and taking the first word leaves 123456. The file is read whole because
    // files under /proc report a size of zero. Where it can't be opened, or has no such line, the
    // result is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

// One seeded row: kind, content, reply and recall chosen by its number, so that a stretch of
// rows shows every bubble the screen draws.
struct SeedRow {
    int type = kTextMessage;
    QString content;
    bool replies = false;
    bool recalled = false;
};

// The row depends on n alone, so a store seeded with the same count holds the same mix. The last
// digit of n picks the kind: every ten consecutive rows hold five plain texts, one of them long
// with a line break, plus a reply, a recalled text, an image, a voice message, a file, a video and
// a system line where those digits fall.
SeedRow mixedRow(qint64 n)
{
    const QString id = QString::number(n);
    switch (n % 10) {
    case 0:
        return {kTextMessage, textContent(QStringLiteral("好的")), false, false};
    case 1:
        return {kTextMessage,
                textContent(QStringLiteral("周末的安排我整理好了：周六上午去看展，中午在附近吃饭，"
                                           "下午如果天气好就去湖边走走。\n你们看看有没有要改的，"
                                           "今晚之前告诉我就行。第 %1 条")
                                .arg(n)),
                false, false};
    case 2:
        return {
            kImageMessage,
            QStringLiteral(R"({"file_id":"fbenchimg%1","size":48213,"mime":"image/jpeg"})").arg(id),
            false, false};
    case 3:
        // Durations run from 1000 to 59000 and vary from row to row: n = 13 gives (13 + 1) * 1000
        // = 14000. The first arg() fills %1 and the second %2, so the two calls must stay in this
        // order.
        return {kVoiceMessage,
                QStringLiteral(R"({"file_id":"fbenchvoc%1","duration":%2,"mime":"audio/ogg",)"
                               R"("size":9120})")
                    .arg(id)
                    .arg((n % 59 + 1) * 1000),
                false, false};
    case 4:
        // The flag only asks for a reply; seedMessages() picks the target three rows back. Row 14
        // therefore quotes row 11, which is one of the long texts.
        return {kTextMessage, textContent(QStringLiteral("收到，这个我来跟进")), true, false};
    case 5:
        // %1 stands twice, in the id and in the name; a single arg() replaces both.
        return {kFileMessage,
                QStringLiteral(R"({"file_id":"fbenchdoc%1","size":1048576,)"
                               R"("mime":"application/pdf","name":"季度报告 %1.pdf"})")
                    .arg(id),
                false, false};
    case 6:
        // As n ends in 6 here, n % 30 is 6, 16 or 26, and the duration is 11000, 21000 or 31000.
        return {kVideoMessage,
                QStringLiteral(R"({"file_id":"fbenchvid%1","duration":%2,"mime":"video/mp4",)"
                               R"("size":5242880})")
                    .arg(id)
                    .arg((n % 30 + 5) * 1000),
                false, false};
    case 7:
        // A recalled row keeps its content in the store; only the state column, bound as 1 in
        // seedMessages(), sets it apart.
        return {kTextMessage, textContent(QStringLiteral("发错了")), false, true};
    case 8:
        return {kSystemMessage, textContent(QStringLiteral("有新成员加入了群聊")), false, false};
    default:
        return {kTextMessage, textContent(QStringLiteral("哈哈，没问题 👍 第 %1 条").arg(n)), false,
                false};
    }
}

// Writes count messages of the conversation straight into the client's store file (closed
// at the time); mixed rows use every bubble kind, plain rows are short texts.
void seedMessages(const QString &file, const QString &conversationId, qint64 count,
                  const QStringList &senders, bool mixed)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
    // One transaction around all rows: a commit for each of a million inserts would take far
    // longer than the benchmark itself. If an insert throws, the destructor rolls everything back,
    // so the file never keeps a partly seeded conversation.
    SQLite::Transaction tx(db);
    SQLite::Statement insert(db, "INSERT INTO messages(client_msg_id, conversation_id, msg_id, "
                                 "sender_id, seq, server_ts, type, content, reply_to, state, "
                                 "status, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                 "'sent', ?)");
    const std::string conv = conversationId.toStdString();
    // Twenty seconds apart, with a longer pause every fifty rows (a time line in the list).
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - count * 30000;
    for (qint64 n = 0; n < count; ++n) {
        const SeedRow row =
            mixed ? mixedRow(n)
                  : SeedRow{kTextMessage, textContent(QStringLiteral("历史消息 %1").arg(n)), false,
                            false};
        const std::string suffix = conv + "-" + std::to_string(n);
        // Row 49 lies 49 * 20000 = 980000 ms after the start and row 50 lies 50 * 20000 + 600000 =
        // 1600000 ms after it, a gap of 620 seconds instead of 20.
        const qint64 at = start + n * 20000 + (n / 50) * 600000;
        // Client and message ids share a suffix of conversation id and row number and differ in
        // the prefix. With the conversation in the suffix, the two seeded conversations can't
        // collide, and a reply can name its target without looking it up.
        insert.bind(1, "cb" + suffix);
        insert.bind(2, conv);
        insert.bind(3, "mb" + suffix);
        // Senders take turns, so with two of them consecutive messages alternate between the
        // sides. The list must not be empty, as its size is the divisor.
        insert.bind(4, senders[int(n % senders.size())].toStdString());
        insert.bind(5, static_cast<int64_t>(kSeqBase + n));
        insert.bind(6, static_cast<int64_t>(at));
        insert.bind(7, row.type);
        insert.bind(8, row.content.toStdString());
        // Rows that don't reply get an empty string here, not NULL. The check on n keeps the
        // target's number from going below zero.
        insert.bind(9, row.replies && n >= 3 ? "mb" + conv + "-" + std::to_string(n - 3)
                                             : std::string());
        insert.bind(10, row.recalled ? 1 : 0);
        insert.bind(11, static_cast<int64_t>(at));
        insert.exec();
        // A statement that has run must be reset before its parameters can be bound again.
        insert.reset();
    }
    tx.commit();
}

// Paint events of the list's viewport; calls back on each one.
class PaintProbe : public QObject
{
public:
    // Gets the time at which the paint event arrives, before the viewport has handled it. It may
    // be left empty; paints then pass unnoticed.
    std::function<void(qint64 ns)> onPaint;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && onPaint)
            onPaint(monotonicNs());
        // False lets the event go on to the viewport; true would swallow the paint and the list
        // would stay blank.
        return false;
    }
};

// Prints the figure for the reader of the console and repeats it as a summary line under the
// prefix "conversation: ". The text in what is the key of that line, so each call needs its own.
void report(const char *what, double value, double baseline, const char *unit, const char *goal)
{
    std::printf("  %-58s %9.2f %s   (baseline %.2f)\n", what, value, unit, baseline);
    bench::summary(std::string("conversation: ") + what, value, unit, baseline, goal);
}

void openPhase(ChatService &service, db::ChatDao &dao, const QString &conversationId,
               const Options &o)
{
    std::printf("opening a conversation of %lld stored messages (%d runs)\n",
                static_cast<long long>(o.messages), o.runs);
    std::vector<double> query, painted;
    // Each run measures the bare query and then the screen, so both series are spread over the
    // same stretch of time and share whatever state the caches are in.
    for (int run = 0; run < o.runs; ++run) {
        {
            // The store alone: the screen's own query, first delivery.
            QObject context;
            qint64 deliveredNs = 0;
            const qint64 t0 = monotonicNs();
            dao.watchMessages(conversationId, ConversationPage::kPageSize)
                .subscribe(&context, [&](const QList<db::Message> &) {
                    // Zero means nothing has come yet. Later deliveries of the same watch leave
                    // the first time as it is.
                    if (!deliveredNs)
                        deliveredNs = monotonicNs();
                });
            if (!waitUntil([&] { return deliveredNs != 0; }, 60000))
                throw std::runtime_error("the store never delivered");
            query.push_back(double(deliveredNs - t0) / 1e6);
        }
        PaintProbe probe;
        qint64 paintedNs = 0;
        // The clock starts before the constructor, so building the page and its first query count
        // towards the figure.
        const qint64 t0 = monotonicNs();
        ConversationPage page(service, conversationId, QStringLiteral("大会话"));
        probe.onPaint = [&](qint64 ns) {
            // The list may be painted while it is still empty; such a paint is passed over, and
            // the first one with rows in the model sets the time.
            if (!paintedNs && page.model()->rowCount() > 0)
                paintedNs = ns;
        };
        // The filter goes on before show(), so that the first paint can't slip by.
        page.listView()->viewport()->installEventFilter(&probe);
        page.resize(900, 800);
        page.show();
        if (!waitUntil([&] { return paintedNs != 0; }, 60000))
            throw std::runtime_error("the list was never painted with rows");
        painted.push_back(double(paintedNs - t0) / 1e6);
    }
    // The store's figure is its own baseline, which puts it in the summary beside the two for the
    // screen.
    report("open, store query alone (median ms)", quantile(query, 0.5), quantile(query, 0.5), "ms",
           "");
    report("open, first painted list (median ms)", quantile(painted, 0.5), quantile(query, 0.5),
           "ms", "<50");
    // A quantile of 1 is the slowest run, set against the slowest bare query.
    report("open, first painted list (max ms)", quantile(painted, 1), quantile(query, 1), "ms",
           "<50");
}

void pushPhase(ChatService &service, db::ChatDao &dao, const QString &conversationId,
               WsClient &sender, const Options &o)
{
    std::printf("%d messages pushed at %d per second\n", o.pushes, o.rate);
    ConversationPage page(service, conversationId, QStringLiteral("推送"));
    page.resize(900, 800);
    page.show();
    // The history has to be on the screen before the first push; otherwise the cost of opening
    // would leak into the times of the first messages.
    if (!waitUntil([&] { return page.hasDelivered(); }, 60000))
        throw std::runtime_error("the screen never showed its messages");

    // Each push enters all three maps with the same time. The waiting maps lose an entry once its
    // message is seen at that stage, while this one keeps every id, and its size tells how many
    // different messages arrived.
    QHash<QString, qint64> received; // client id → push received
    QHash<QString, qint64> waitingPaint;
    QHash<QString, qint64> waitingStore;
    std::vector<double> toStore, toPaint;
    QObject context;
    QObject::connect(&service.ws(), &WsClient::pushes, &context, [&](const im::v1::MsgPush &push) {
        const QString id = QString::fromStdString(push.msg().clientmsgid());
        const qint64 now = monotonicNs();
        received.insert(id, now);
        waitingPaint.insert(id, now);
        waitingStore.insert(id, now);
    });
    // This watcher gives the baseline: what the store alone needs, without a model or painting.
    // One delivery may carry several waiting messages, each counted once with its own time. Only
    // rows among the 20 of the query can be matched.
    dao.watchMessages(conversationId, 20).subscribe(&context, [&](const QList<db::Message> &rows) {
        const qint64 now = monotonicNs();
        for (const db::Message &m : rows) {
            if (const auto it = waitingStore.find(m.clientMsgId); it != waitingStore.end()) {
                toStore.push_back(double(now - *it) / 1e6);
                waitingStore.erase(it);
            }
        }
    });
    PaintProbe probe;
    MessageListView *list = page.listView();
    // One paint can settle many messages. A message counts only when the model has its row and the
    // row's rectangle meets the viewport; one that is in the model but scrolled out of sight keeps
    // waiting for a later paint. erase() returns the next entry, so the loop advances by itself
    // only when nothing was removed.
    probe.onPaint = [&](qint64 ns) {
        const QRect visible = list->viewport()->rect();
        for (auto it = waitingPaint.begin(); it != waitingPaint.end();) {
            const int row = page.model()->rowOfClientId(it.key());
            if (row >= 0 && list->visualRect(page.model()->index(row)).intersects(visible)) {
                toPaint.push_back(double(ns - *it) / 1e6);
                it = waitingPaint.erase(it);
            } else {
                ++it;
            }
        }
    };
    list->viewport()->installEventFilter(&probe);

    // The sender paces itself by a precise timer; its acks are collected and awaited at the end.
    std::vector<QCoro::Task<im::v1::MsgAck>> acks;
    int sent = 0;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pace, &QTimer::timeout, &context, [&] {
        // The tick after the last message stops the timer, so exactly o.pushes messages are sent.
        if (sent >= o.pushes) {
            pace.stop();
            return;
        }
        acks.push_back(sender.sendMessage(conversationId, newClientMsgId(), kTextMessage,
                                          textContent(QStringLiteral("推送 %1").arg(sent))));
        ++sent;
    });
    // Whole milliseconds: a rate of 100 gives a tick every 10 ms, a rate of 300 one every 3 ms.
    pace.start(1000 / std::max(1, o.rate));
    // The waiting maps are empty before the first push as well, so the wait also needs the counts
    // of sent and received messages. The limit is the planned sending time plus a minute: 1000
    // messages at 100 per second give 10000 + 60000 ms.
    const bool all = waitUntil(
        [&] {
            return sent >= o.pushes && received.size() >= o.pushes && waitingPaint.isEmpty() &&
                   waitingStore.isEmpty();
        },
        o.pushes * 1000 / std::max(1, o.rate) + 60000);
    // Running out of time doesn't end the run; the counts are printed, and the figures below come
    // from the messages that did arrive.
    if (!all)
        std::printf("  !! %lld received, %zu painted, %zu stored of %d\n",
                    static_cast<long long>(received.size()), toPaint.size(), toStore.size(),
                    o.pushes);
    // Sends are awaited only after the measurement, so waiting for acks never slows the pace.
    // Awaiting a task also rethrows the exception of a send that failed.
    runTask(
        [](std::vector<QCoro::Task<im::v1::MsgAck>> &pending) -> QCoro::Task<void> {
            for (auto &ack : pending)
                co_await std::move(ack);
        }(acks),
        60000);
    report("push -> store delivery p50 (ms)", quantile(toStore, 0.5), quantile(toStore, 0.5), "ms",
           "");
    report("push -> bubble painted p50 (ms)", quantile(toPaint, 0.5), quantile(toStore, 0.5), "ms",
           "");
    report("push -> bubble painted p99 (ms)", quantile(toPaint, 0.99), quantile(toStore, 0.99),
           "ms", "<10");
}

void scrollPhase(ChatService &service, const QString &conversationId, const Options &o)
{
    std::printf("scrolling %d loaded messages of mixed kinds\n", o.loaded);
    // Shared by both views so that they do the same work. Each step moves 240 pixels up and jumps
    // back to the bottom when it would pass the top, so a short list can fill any number of steps.
    // Pending events run first, which keeps the initial layout out of the first frame.
    const auto scrollFrames = [](QAbstractItemView *list, int steps) {
        std::vector<double> frames;
        QScrollBar *bar = list->verticalScrollBar();
        QApplication::processEvents();
        for (int i = 0; i < steps; ++i) {
            const qint64 t0 = monotonicNs();
            int next = bar->value() - 240;
            if (next < bar->minimum())
                next = bar->maximum();
            bar->setValue(next);
            // setValue() alone would leave the painting to a later event; repaint() paints before
            // it returns, so the time covers the whole frame.
            list->viewport()->repaint();
            frames.push_back(double(monotonicNs() - t0) / 1e6);
        }
        return frames;
    };

    QStringList plain;
    for (int i = 0; i < o.loaded; ++i)
        plain.append(QStringLiteral("消息 %1").arg(i));
    QStringListModel plainModel(plain);
    QListView plainView;
    plainView.setModel(&plainModel);
    // By default a QListView scrolls by item, and a step of 240 would mean 240 rows instead of
    // pixels.
    plainView.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    plainView.resize(900, 700);
    plainView.show();
    plainView.verticalScrollBar()->setValue(plainView.verticalScrollBar()->maximum());
    const std::vector<double> baseline = scrollFrames(&plainView, 600);
    plainView.hide();

    // Taken after the plain list has run. That view and its strings stay alive to the end of the
    // function, so they weigh on both readings and drop out of the difference.
    const double rssBefore = residentKiB();
    ConversationPage page(service, conversationId, QStringLiteral("混合"));
    page.resize(900, 800);
    page.show();
    if (!waitUntil([&] { return page.hasDelivered(); }, 60000))
        throw std::runtime_error("the screen never showed its messages");
    // Pages are fetched one at a time: the next request waits until rows were added and loading
    // has ended. If a page brings nothing within the limit, the loop gives up and the scrolling
    // uses what is there; the row count printed below shows how much that was.
    while (page.model()->rowCount() < o.loaded) {
        const int before = page.model()->rowCount();
        page.loadOlder();
        if (!waitUntil([&] { return page.model()->rowCount() > before && !page.isLoadingOlder(); },
                       60000))
            break;
    }
    QApplication::processEvents();
    const std::vector<double> frames = scrollFrames(page.listView(), 600);
    const double rssAfter = residentKiB();
    std::printf("  %d rows loaded\n", page.model()->rowCount());
    report("scroll frame p50 (ms)", quantile(frames, 0.5), quantile(baseline, 0.5), "ms", "");
    report("scroll frame p95 (ms)", quantile(frames, 0.95), quantile(baseline, 0.95), "ms", "<16");
    report("scroll frame max (ms)", quantile(frames, 1), quantile(baseline, 1), "ms", "");
    std::printf("  resident memory %.1f MiB, of which the screen with its rows %.1f MiB\n",
                rssAfter / 1024.0, (rssAfter - rssBefore) / 1024.0);
    bench::summary("conversation: resident memory with the scrolled screen", rssAfter / 1024.0,
                   "MiB", rssBefore / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    // Options come in pairs of name and value. A name at the very end without a value is ignored,
    // and an unknown name is skipped together with its value. Text that isn't a number converts to
    // 0 and is raised to 1.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--messages")
            o.messages = std::max<qint64>(1, args[i + 1].toLongLong());
        else if (args[i] == u"--rate")
            o.rate = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--pushes")
            o.pushes = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--loaded")
            o.loaded = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--runs")
            o.runs = std::max(1, args[i + 1].toInt());
    }
    try {
        // Declared first and so destroyed last: the directory is removed only after the server,
        // the stores and the service declared below are gone.
        QTemporaryDir dir;
        // Set before the server is started, since a child process takes over the environment as it
        // is at its start.
        qputenv("WEXA_DATA_DIR", QFile::encodeName(dir.path()));
        ServerProcess server;
        if (!server.isRunning())
            throw std::runtime_error(server.output().toStdString());
        const QString base = server.baseUrl();
        const bench::User me = bench::registerUser(base, QStringLiteral("13800000011"));
        const bench::User peer = bench::registerUser(base, QStringLiteral("13800000012"));
        const bench::User third = bench::registerUser(base, QStringLiteral("13800000013"));
        RestClient rest(base);
        // Each phase has a conversation of its own, so the pushes don't land among the million
        // stored messages or in the scrolled mix.
        const QString big = runTask(rest.createDirect(me.auth.access, third.auth.user.id)).id;
        const QString pushed = runTask(rest.createDirect(me.auth.access, peer.auth.user.id)).id;
        const QString mixed = runTask(rest.createGroup(me.auth.access, QStringLiteral("混合消息"),
                                                       {peer.auth.user.id, third.auth.user.id}))
                                  .id;

        const QString file = QDir(dir.path()).filePath(QStringLiteral("wexa.sqlite"));
        QElapsedTimer prep;
        prep.start();
        {
            // Signs in once so that the store knows the conversations, then fills it.
            db::AppDatabase database(file);
            auto service = runTask(ChatService::open(database, bench::sessionOf(base, me),
                                                     bench::quietOptions(dir.path())),
                                   120000);
            // Seeding uses the ids of these three conversations, so their rows have to be in the
            // store first.
            waitUntil(
                [&] {
                    for (const QString &id : {big, pushed, mixed}) {
                        if (!runTask(database.chatDao().conversationById(id)))
                            return false;
                    }
                    return true;
                },
                60000);
            // The service is disposed of before the block closes the database; only then does
            // seedMessages() write to the file through its own connection.
            runTask(service->dispose());
        }
        seedMessages(file, big, o.messages, {me.auth.user.id, third.auth.user.id}, false);
        seedMessages(file, mixed, o.loaded,
                     {me.auth.user.id, peer.auth.user.id, third.auth.user.id}, true);
        std::printf("prepared %lld + %d stored messages in %.1f s\n",
                    static_cast<long long>(o.messages), o.loaded, double(prep.elapsed()) / 1000.0);

        // Opened anew on the seeded file, so the phases start with a store object that saw none of
        // the seeding.
        db::AppDatabase database(file);
        auto service = runTask(ChatService::open(database, bench::sessionOf(base, me),
                                                 bench::quietOptions(dir.path())),
                               120000);
        // The peer only sends: a bare channel client on the same loop.
        const AuthSession peerSession = bench::sessionOf(base, peer);
        const QString peerToken = peer.auth.access;
        WsClient sender(peerSession.deviceId, QUrl(peerSession.wsUrl()),
                        [peerToken] { return bench::tokenTask(peerToken); });
        sender.start();
        // Both ends must be ready: the service to receive pushes, the peer to send them. A channel
        // still connecting would add its handshake to the first times.
        if (!waitUntil(
                [&] {
                    return service->wsState().value() == WsState::ready &&
                           sender.state() == WsState::ready;
                },
                60000))
            throw std::runtime_error("the channels never became ready");

        openPhase(*service, database.chatDao(), big, o);
        pushPhase(*service, database.chatDao(), pushed, sender, o);
        scrollPhase(*service, mixed, o);
        // Both channels are shut down while the event loop still works and before the database
        // they ran beside is destroyed.
        runTask(sender.close());
        runTask(service->dispose());
    } catch (const std::exception &e) {
        // By the time this prints, unwinding has already destroyed the server process and the
        // temporary directory.
        std::fprintf(stderr, "bench_conversation failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
