// Screens benchmark against a real wexa-server on loopback, each figure beside a baseline
// measured in the same run:
//  1. cold start, process start → first painted frame: an empty QWidget window (baseline),
//     the host window signed out (the sign-in screen), and signed in by automatic sign-in
//     with N stored conversations (the conversation list painted with rows);
//  2. the conversation list with N conversations: one store change → watch delivery →
//     repaint (baseline: the bare watch delivery), and the time of one scroll frame
//     (baseline: a QListView over N plain strings);
//  3. resident memory and idle CPU with the window open and the channel connected, N
//     conversations and M stored messages (baseline: the empty window).
// Usage: bench_ui [--conversations N] [--messages M] [--idle-seconds S] [--runs R]
// Defaults: 10,000 conversations, 1,000,000 messages, 10 s idle, 3 cold-start runs (the
// whole run fits in the 100 s bound of run_benchmarks on an idle 2-core machine).
#include "bench_summary.h"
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

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace wexa;
using namespace wexa::testing;
using wexa::bench::summary;

namespace
{

struct Options {
    int conversations = 10000;
    qint64 messages = 1000000;
    int idleSeconds = 10;
    int runs = 3;
};

// CLOCK_MONOTONIC is shared by all processes of the machine, which lets runChild subtract its own
// start stamp from a stamp printed by the child. The seconds are widened before the multiplication
// so that it is done in 64 bits.
qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Stats {
    double median = 0, p95 = 0, max = 0;
};

// Takes a copy because it sorts. A quantile is the value at index q * (n - 1), rounded down: with
// 20 values the median is index 9 and p95 is index 18, with three values both are index 1. Without
// values all three figures are 0.
Stats statsOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[size_t(q * double(values.size() - 1))]; };
    return {at(0.5), at(0.95), values.back()};
}

void printStats(const char *what, const Stats &s, const char *unit)
{
    std::printf("  %-52s median %8.2f  p95 %8.2f  max %8.2f %s\n", what, s.median, s.p95, s.max,
                unit);
}

// One run of the child program; its output lines by their first word.
struct ChildResult {
    // Set only when the child has reported a paint and no timeout. Callers leave out the figures
    // of a run that is not ok.
    bool ok = false;
    double paintMs = 0;
    QHash<QString, double> values;
};

// Set by main once the server is up and handed to each child through its environment, so it has to
// be set before the first runChild.
QString gBaseUrl;

// Starts the child in dataDir's environment, waits for it to end and then reads all its output. A
// child that fails to start, runs too long or reports a timeout gives a result whose ok is false;
// nothing is thrown.
ChildResult runChild(const QStringList &args, const QString &dataDir, int timeoutMs)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("WEXA_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("WEXA_BASE_URL"), gBaseUrl);
    child.setProcessEnvironment(env);
    // The child's errors go straight to this process's error stream, while its standard output
    // stays separate for the parser below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Taken before the process is created, so that loading the program counts as part of the cold
    // start.
    const qint64 spawn = monotonicNs();
    QStringList full = args;
    // The stamp goes behind the mode, ahead of the other arguments: {"home", "1"} becomes {"home",
    // stamp, "1"}.
    full.insert(1, QString::number(spawn));
    child.start(QStringLiteral(WEXA_BENCH_CHILD), full);
    ChildResult result;
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished(5000);
        std::printf("  (child %s did not finish within %d s)\n", qPrintable(args.join(' ')),
                    timeoutMs / 1000);
        return result;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        // Skips the empty piece after the last newline as well. A line needs a second word to be
        // read at all, TIMEOUT included.
        if (parts.size() < 2)
            continue;
        // PAINT carries a stamp in nanoseconds from the same clock, so 250,000,000 ns after spawn
        // becomes 250 ms. Other words are stored as named numbers, which idlePhase reads as RSS,
        // CPU and SETTLE.
        if (parts[0] == "PAINT")
            result.paintMs = double(parts[1].toLongLong() - spawn) / 1e6;
        else if (parts[0] == "TIMEOUT")
            return result;
        else
            result.values.insert(QString::fromLatin1(parts[0]), parts[1].toDouble());
    }
    result.ok = result.paintMs > 0;
    return result;
}

struct Account {
    QString phone;
    QString password;
    AuthData auth;
};

// The server answers the request for a code with the code itself in dev_code, so registration
// needs no message to a phone. If the field is missing, at() throws and the benchmark ends.
Account registerAccount(const QString &baseUrl)
{
    RestClient rest(baseUrl);
    Account account{QStringLiteral("13912340000"), QStringLiteral("bench-password"), {}};
    const Json sent = runTask(rest.sendRegisterCode(account.phone));
    const QString code = json::toQString(sent.at("dev_code").get<std::string>());
    DeviceInfo device{QStringLiteral("bench-device-0001"), QStringLiteral("windows"),
                      QStringLiteral("bench")};
    account.auth = runTask(rest.registerAccount(account.phone, account.password, code, device));
    return account;
}

// Logs in, opens the service on the given database and returns only when the conversation list has
// been refreshed from the server. The caller keeps the database alive for as long as the service,
// and main declares them in that order.
std::unique_ptr<ChatService> openService(db::AppDatabase &database, const QString &baseUrl,
                                         const Account &account)
{
    RestClient rest(baseUrl);
    const QString deviceId = QStringLiteral("bench-device-0002");
    const AuthData auth = runTask(
        rest.login(account.phone, account.password,
                   DeviceInfo{deviceId, QStringLiteral("windows"), QStringLiteral("Wexa Client")}));
    AuthSession session;
    session.baseUrl = baseUrl;
    session.accessToken = auth.access;
    session.refreshToken = auth.refresh;
    session.userId = auth.user.id;
    session.wexaNo = auth.user.wexaNo;
    session.account = auth.user.account;
    session.deviceId = deviceId;
    session.platform = QStringLiteral("windows");
    ChatService::Options options;
    // Swallows notifications, which would otherwise be extra work during the measurements.
    options.notifier = [](const QString &, const QString &) {};
    auto service = runTask(ChatService::open(database, session, options), 600000);
    runTask(service->listRefreshed(), 600000);
    return service;
}

// N group conversations of the user on the server's own store, one message each, written
// while the server is stopped.
void seedServer(ServerProcess &server, const QString &userId, int count)
{
    // The rows go straight into the server's file, so the server must not have it in use while
    // they are written.
    server.stop();
    SQLite::Database db(QDir(server.dataDir()).filePath("wexa-server.sqlite").toStdString(),
                        SQLite::OPEN_READWRITE);
    // One transaction for the three tables: an exception on the way leaves none of the rows
    // behind, and the inserts do not pay for a commit each.
    SQLite::Transaction tx(db);
    SQLite::Statement conv(db, "INSERT INTO conversations(id, type, owner_id, name, last_seq, "
                               "last_msg_at, created_at) VALUES(?, 'group', ?, ?, 1, ?, ?)");
    SQLite::Statement member(db, "INSERT INTO members(conversation_id, user_id, read_seq, "
                                 "joined_at) VALUES(?, ?, ?, ?)");
    SQLite::Statement message(db, "INSERT INTO messages(id, conversation_id, seq, sender_id, "
                                  "client_msg_id, type, content, server_ts) "
                                  "VALUES(?, ?, 1, ?, ?, 1, ?, ?)");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::string user = userId.toStdString();
    for (int i = 0; i < count; ++i) {
        // The number is padded to six digits, so 42 gives cbench000042. seedMessages and listPhase
        // build the same ids on their own, and the three have to agree.
        const std::string id =
            QStringLiteral("cbench%1").arg(i, 6, 10, QLatin1Char('0')).toStdString();
        // Each conversation is one minute older than the one before it, so number 0 heads the list
        // and the highest number is at the bottom.
        const qint64 at = now - qint64(i) * 60000;
        conv.bind(1, id);
        conv.bind(2, user);
        conv.bind(3, QStringLiteral("会话 %1").arg(i).toStdString());
        conv.bind(4, static_cast<int64_t>(at));
        conv.bind(5, static_cast<int64_t>(at));
        conv.exec();
        conv.reset();
        member.bind(1, id);
        member.bind(2, user);
        // The only message has sequence number 1, so a read position of 0 leaves it unread. That
        // is the case for every third conversation.
        member.bind(3, i % 3 == 0 ? 0 : 1);
        member.bind(4, static_cast<int64_t>(at));
        member.exec();
        member.reset();
        message.bind(1, "m" + id);
        message.bind(2, id);
        // Odd conversations end with a message of the user, even ones with a message of the peer,
        // so the list holds both kinds of row.
        message.bind(3, i % 2 ? user : std::string("ubenchpeer"));
        message.bind(4, "c" + id);
        message.bind(5, textContent(QStringLiteral("第 %1 条会话的最新消息").arg(i)).toStdString());
        message.bind(6, static_cast<int64_t>(at));
        message.exec();
        message.reset();
    }
    // Has to come before the restart, so that the server finds the complete rows.
    tx.commit();
    if (!server.restart())
        throw std::runtime_error("server did not restart");
}

// M messages spread over the stored conversations, written straight into the client's file.
void seedMessages(const QString &file, int conversations, qint64 messages)
{
    // Runs after the client has filled this file and closed it: the tables have to exist, and the
    // conversations that the messages refer to come from that first sign-in.
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA journal_mode=WAL");
    SQLite::Transaction tx(db);
    // OR IGNORE skips a row that a unique constraint rejects instead of ending the whole
    // transaction.
    SQLite::Statement insert(db,
                             "INSERT OR IGNORE INTO messages(client_msg_id, conversation_id, "
                             "msg_id, sender_id, seq, server_ts, type, content, status, "
                             "created_at) VALUES(?, ?, ?, 'ubenchpeer', ?, ?, 1, ?, 'sent', ?)");
    // With the defaults this is 100. With fewer messages than conversations the division gives 0,
    // and the minimum of 1 puts one message into each of the first conversations. main keeps
    // conversations at 1 or more, so the divisor is not zero.
    const qint64 perConversation = std::max<qint64>(1, messages / conversations);
    // Messages lie one millisecond apart and the newest falls just before now, so the history does
    // not reach into the future.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - messages;
    for (qint64 n = 0; n < messages; ++n) {
        // Fills one conversation after the other. With 100 per conversation, message 250 goes to
        // number 2 with sequence number 150. What an uneven division leaves over starts again at
        // conversation 0.
        const qint64 conv = n / perConversation % conversations;
        const qint64 seq = 100 + n % perConversation; // above the server's own seq 1
        const std::string id =
            QStringLiteral("cbench%1").arg(conv, 6, 10, QLatin1Char('0')).toStdString();
        insert.bind(1, "lm" + std::to_string(n));
        insert.bind(2, id);
        insert.bind(3, "lmid" + std::to_string(n));
        insert.bind(4, static_cast<int64_t>(seq));
        insert.bind(5, static_cast<int64_t>(start + n));
        insert.bind(6, textContent(QStringLiteral("历史消息 %1").arg(n)).toStdString());
        insert.bind(7, static_cast<int64_t>(start + n));
        insert.exec();
        insert.reset();
    }
    tx.commit();
}

// Paint events of one widget, counted.
class PaintCounter : public QObject
{
public:
    // Never reset: callers remember the count before a change and wait for it to grow.
    int paints = 0;
    qint64 lastNs = 0;

protected:
    // A filter sees the event before the widget does, so lastNs marks the beginning of the paint.
    // Returning false lets the event go on to the widget, which would otherwise not be painted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastNs = monotonicNs();
        }
        return false;
    }
};

// Expects the seeded conversations in the store and a service that no longer synchronises. It
// first times the bare delivery, then the same kind of change up to the repaint, and last the
// scroll frames. A wait that runs out throws and ends the benchmark.
void listPhase(db::AppDatabase &database, ChatService &service, int conversations)
{
    std::printf("conversation list with %d conversations\n", conversations);
    auto &dao = database.chatDao();

    // Baseline: the bare watch delivery of the same change.
    std::vector<double> bare;
    {
        QObject context;
        int deliveries = 0;
        qint64 deliveredNs = 0;
        dao.watchConversationChanges().subscribe(&context, [&](const db::ConversationListChange &) {
            ++deliveries;
            deliveredNs = monotonicNs();
        });
        // The first delivery brings the present state and no change, so it is waited for and not
        // timed.
        if (!waitUntil([&] { return deliveries > 0; }, 60000))
            throw std::runtime_error("no first delivery");
        for (int i = 0; i < 20; ++i) {
            const int before = deliveries;
            const qint64 t0 = monotonicNs();
            // Takes conversations from the bottom upwards, cbench009999 first with 10,000 of them.
            // The time lies ahead of now, so each one moves to the top of the list.
            runTask(dao.bumpConversation(
                QStringLiteral("cbench%1").arg(conversations - 1 - i, 6, 10, QLatin1Char('0')),
                QDateTime::currentMSecsSinceEpoch() + 1000 + i, QStringLiteral("基线"),
                QStringLiteral("ubenchpeer"), 2));
            if (!waitUntil([&] { return deliveries > before; }, 30000))
                throw std::runtime_error("no delivery");
            // Uses the stamp taken in the callback, so the interval at which waitUntil looks does
            // not add to the figure.
            bare.push_back(double(deliveredNs - t0) / 1e6);
        }
    }

    ChatPage page(service, nullptr);
    page.resize(1280, 800);
    page.show();
    if (!waitUntil([&] { return page.model()->rowCount() >= conversations; }, 120000))
        throw std::runtime_error("the list never filled");
    ConversationListView *view = page.listView();
    PaintCounter counter;
    // A scroll area paints its content on the viewport, so that is the widget to watch.
    view->viewport()->installEventFilter(&counter);
    // Handles paints that are still pending from showing the page, so that they are not counted
    // for the first change.
    QApplication::processEvents();

    std::vector<double> repaint;
    for (int i = 0; i < 20; ++i) {
        // The conversation at the bottom moves to the top.
        const QString id = page.model()->idAt(page.model()->rowCount() - 1);
        const int before = counter.paints;
        const qint64 t0 = monotonicNs();
        // 100,000 ms ahead, and so later than the times the baseline loop gave out, which puts the
        // row above those conversations as well.
        runTask(dao.bumpConversation(id, QDateTime::currentMSecsSinceEpoch() + 100000 + i,
                                     QStringLiteral("新消息 %1").arg(i),
                                     QStringLiteral("ubenchpeer"), 3));
        // A paint alone is not enough, since it may belong to something else. The changed
        // conversation also has to be in the first row.
        if (!waitUntil([&] { return page.model()->idAt(0) == id && counter.paints > before; },
                       30000))
            throw std::runtime_error("no repaint");
        repaint.push_back(double(counter.lastNs - t0) / 1e6);
    }
    printStats("store change -> watch delivery (baseline)", statsOf(bare), "ms");
    printStats("store change -> list repainted", statsOf(repaint), "ms");
    summary("screens: store change -> list repainted (median ms)", statsOf(repaint).median, "ms",
            statsOf(bare).median, "<16");

    // Scroll frames: move three rows and paint synchronously.
    const auto scrollFrames = [](QAbstractItemView *list) {
        std::vector<double> frames;
        QScrollBar *bar = list->verticalScrollBar();
        bar->setValue(0);
        QApplication::processEvents();
        for (int i = 0; i < 300; ++i) {
            const qint64 t0 = monotonicNs();
            // When the step would pass the end, the view jumps back to the top, so all 300 frames
            // have something to paint in a list longer than the window.
            int next = bar->value() + 3 * 76;
            if (next > bar->maximum())
                next = 0;
            bar->setValue(next);
            // repaint() paints before it returns, whereas update() would only queue the paint and
            // leave it out of the measured time.
            list->viewport()->repaint();
            frames.push_back(double(monotonicNs() - t0) / 1e6);
        }
        return frames;
    };
    QStringList plain;
    for (int i = 0; i < conversations; ++i)
        plain.append(QStringLiteral("会话 %1").arg(i));
    QStringListModel plainModel(plain);
    QListView plainView;
    plainView.setModel(&plainModel);
    plainView.setUniformItemSizes(true);
    // The step in scrollFrames is 228 units of the scroll bar. Without this mode a unit would be a
    // whole row, and the two lists would not scroll by comparable distances.
    plainView.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    plainView.resize(340, 752);
    plainView.show();
    QApplication::processEvents();
    const Stats plainFrames = statsOf(scrollFrames(&plainView));
    const Stats listFrames = statsOf(scrollFrames(view));
    printStats("scroll frame, plain QListView (baseline)", plainFrames, "ms");
    printStats("scroll frame, conversation list", listFrames, "ms");
    summary("screens: conversation list scroll frame p95 (ms)", listFrames.p95, "ms",
            plainFrames.p95, "<16");
}

// Both directories must be ready before the call: one without a stored session, one with the
// session and the seeded messages. Each run is a process of its own, so nothing loaded in this
// process shortens it.
void coldStartPhase(const Options &o, const QString &signedOutDir, const QString &signedInDir)
{
    std::printf("cold start, process start -> first painted frame (%d runs)\n", o.runs);
    std::vector<double> empty, first, home;
    for (int i = 0; i < o.runs; ++i) {
        // The two kinds of window take turns, so a slow spell of the machine touches both. A
        // failed run is left out and not counted as 0.
        if (auto r = runChild({QStringLiteral("empty")}, signedOutDir, 60000); r.ok)
            empty.push_back(r.paintMs);
        if (auto r = runChild({QStringLiteral("first")}, signedOutDir, 60000); r.ok)
            first.push_back(r.paintMs);
    }
    printStats("empty QWidget window (baseline)", statsOf(empty), "ms");
    printStats("host window, signed out (sign-in screen)", statsOf(first), "ms");
    summary("screens: cold start to the sign-in screen (median ms)", statsOf(first).median, "ms",
            statsOf(empty).median);

    // Half the runs, rounded down but at least one, because this start takes longest: 3 runs give
    // 1 and so does 1.
    const int homeRuns = std::max(1, o.runs / 2);
    for (int i = 0; i < homeRuns; ++i) {
        // Painted, then 1 s of idle measurement so the run ends quickly.
        if (auto r = runChild({QStringLiteral("home"), QStringLiteral("1")}, signedInDir, 240000);
            r.ok)
            home.push_back(r.paintMs);
    }
    // No summary line is printed in this case, since statsOf would give 0 and look like a perfect
    // start.
    if (home.empty())
        std::printf("  %-52s not reached (no automatic sign-in to the list)\n",
                    "host window, signed in, list painted");
    else {
        printStats(
            qPrintable(
                QStringLiteral("host window, signed in, %1 conversations").arg(o.conversations)),
            statsOf(home), "ms");
        summary("screens: cold start to the signed-in list (median ms)", statsOf(home).median, "ms",
                statsOf(empty).median, "<300");
    }
}

// Starts one child for each kind of window and lets it measure itself for idleSeconds. The limits
// add room for starting and settling: with 10 s of idling, 190 s for the empty window and 410 s
// for the signed-in one.
void idlePhase(const Options &o, const QString &signedOutDir, const QString &signedInDir)
{
    std::printf("resident memory and idle CPU over %d s\n", o.idleSeconds);
    const QString idle = QString::number(o.idleSeconds);
    const ChildResult base =
        runChild({QStringLiteral("empty"), idle}, signedOutDir, (o.idleSeconds + 180) * 1000);
    if (base.ok)
        std::printf("  %-52s RSS %8.1f MiB  CPU %6.3f %% of one core\n",
                    "empty QWidget window (baseline)", base.values.value("RSS") / 1024.0,
                    base.values.value("CPU"));
    const ChildResult home =
        runChild({QStringLiteral("home"), idle}, signedInDir, (o.idleSeconds + 400) * 1000);
    // RSS is divided by 1024 to print MiB, SETTLE by 1000 to print seconds; CPU is already a
    // percentage.
    if (home.ok)
        std::printf("  %-52s RSS %8.1f MiB  CPU %6.3f %% of one core (settled after %.1f s)\n",
                    qPrintable(QStringLiteral("host window, %1 conversations, %2 messages")
                                   .arg(o.conversations)
                                   .arg(o.messages)),
                    home.values.value("RSS") / 1024.0, home.values.value("CPU"),
                    home.values.value("SETTLE") / 1000.0);
    if (home.ok) {
        // Without a result from the empty window there is no baseline, and the summary is given
        // none instead of a 0. The scale has to match the one applied to the figure beside it.
        const auto baseline = [&](const char *key, double scale) -> std::optional<double> {
            if (!base.ok)
                return std::nullopt;
            return base.values.value(QLatin1String(key)) / scale;
        };
        summary("screens: resident memory, signed in (MiB)", home.values.value("RSS") / 1024.0,
                "MiB", baseline("RSS", 1024.0));
        summary("screens: idle CPU, signed in (% of a core)", home.values.value("CPU"),
                "% of a core", baseline("CPU", 1.0));
    } else
        std::printf("  %-52s not reached (no automatic sign-in to the list)\n",
                    "host window, signed in");
}

} // namespace

int main(int argc, char **argv)
{
    // Lines reach run_benchmarks as they are printed, also when its bound stops this process.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    // Reads pairs of name and value. An unknown name is skipped together with its value, and a
    // last name without a value is ignored. Text that is not a number reads as 0, which the lower
    // bounds turn into 1, or leave at 0 for the messages.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--conversations")
            o.conversations = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--messages")
            o.messages = std::max<qint64>(0, args[i + 1].toLongLong());
        else if (args[i] == u"--idle-seconds")
            o.idleSeconds = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--runs")
            o.runs = std::max(1, args[i + 1].toInt());
    }
    try {
        // Two data directories, because the children need both states: one that never holds a
        // session, so the sign-in screen appears, and one that is signed in. Both are declared
        // before the server, so they are removed after it has gone.
        QTemporaryDir signedOut;
        QTemporaryDir signedIn;
        // The refresh token's protection key lives in the data directory the child uses.
        qputenv("WEXA_DATA_DIR", QFile::encodeName(signedIn.path()));
        ServerProcess server;
        if (!server.isRunning())
            throw std::runtime_error(server.output().toStdString());
        gBaseUrl = server.baseUrl();
        // Has to happen while the server is running and before the seeding, which needs the id of
        // the new user as owner and member.
        const Account account = registerAccount(server.baseUrl());
        QElapsedTimer prep;
        prep.start();
        seedServer(server, account.auth.user.id, o.conversations);
        const QString file = QDir(signedIn.path()).filePath(QStringLiteral("wexa.sqlite"));
        {
            // Signs in once: the store gets the conversations and the session for the
            // automatic sign-in of the child.
            db::AppDatabase database(file);
            auto service = openService(database, server.baseUrl(), account);
            runTask(service->dispose());
        }
        // The block above has closed the service and the database, so this connection has the file
        // to itself.
        seedMessages(file, o.conversations, o.messages);
        std::printf("prepared %d conversations and %lld messages in %.1f s\n", o.conversations,
                    static_cast<long long>(o.messages), double(prep.elapsed()) / 1000.0);

        // Runs before listPhase, which changes the stored conversations, and while this process
        // has the store closed, so that the child alone opens it.
        coldStartPhase(o, signedOut.path(), signedIn.path());
        {
            // Opened again for the list only. The block closes the store before idlePhase starts a
            // child on the same file.
            db::AppDatabase database(file);
            auto service = openService(database, server.baseUrl(), account);
            // No background synchronisation during the measurement.
            runTask(service->dispose());
            listPhase(database, *service, o.conversations);
        }
        idlePhase(o, signedOut.path(), signedIn.path());
    } catch (const std::exception &e) {
        // Any phase can end up here. The summary lines printed until then stay valid, and the exit
        // code tells the caller that the run is incomplete.
        std::fprintf(stderr, "bench_ui failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
