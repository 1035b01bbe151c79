// The measured process of bench_ui: started by it, reports on stdout.
//
//   bench_ui_child empty   SPAWN_NS           an empty QWidget window (the baseline)
//   bench_ui_child first   SPAWN_NS           the real host window with the app: first paint
//   bench_ui_child home    SPAWN_NS IDLE_S    the host window until the conversation list is
//                                             painted with rows, then memory and idle CPU
//
// SPAWN_NS is CLOCK_MONOTONIC when the parent started the process. Lines printed:
// "PAINT <ns>", "SETTLE <ms>", "RSS <kB>", "CPU <percent of one core>", "TIMEOUT <what>".
#include "host_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Reports the end of the first paint event that satisfies `wanted`.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(std::function<bool(QWidget *)> wanted) : _wanted(std::move(wanted)) {}
    std::function<void()> onPainted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!_done && event->type() == QEvent::Paint && watched->isWidgetType() &&
            _wanted(static_cast<QWidget *>(watched))) {
            _done = true;
            // After this paint and the flush of the frame it belongs to.
            QTimer::singleShot(0, this, [this] {
                std::printf("PAINT %lld\n", static_cast<long long>(monotonicNs()));
                std::fflush(stdout);
                if (onPainted)
                    onPainted();
            });
        }
        return false;
    }

private:
    std::function<bool(QWidget *)> _wanted;
    bool _done = false;
};

// Waits until a second of CPU time stays under 5 % five times in a row (at most 120 s; the
// server's conversation list merges in the background after the first paint, and its answer
// can take seconds), then reports memory and the CPU share over idleSeconds, and quits.
void measureIdle(int idleSeconds)
{
    auto *timer = new QTimer(qApp);
    auto start = std::make_shared<qint64>(monotonicNs());
    auto last = std::make_shared<double>(cpuSeconds());
    auto quiet = std::make_shared<int>(0);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, qApp, [=] {
        const double now = cpuSeconds();
        *quiet = (now - *last) < 0.05 ? *quiet + 1 : 0;
        *last = now;
        const qint64 waited = (monotonicNs() - *start) / 1000000;
        if (*quiet < 5 && waited < 120000)
            return;
        timer->stop();
        std::printf("SETTLE %lld\nRSS %ld\n", static_cast<long long>(waited), rssKb());
        std::fflush(stdout);
        const double before = cpuSeconds();
        const qint64 from = monotonicNs();
        QTimer::singleShot(idleSeconds * 1000, qApp, [before, from] {
            const double used = cpuSeconds() - before;
            const double wall = double(monotonicNs() - from) / 1e9;
            std::printf("CPU %.3f\n", 100.0 * used / wall);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
    timer->start();
}

bool inHostList(QWidget *widget)
{
    // The conversation list's viewport, painted with rows.
    auto *view = qobject_cast<QAbstractItemView *>(widget->parentWidget());
    return view && view->viewport() == widget && view->objectName() == QLatin1String("chat-list") &&
           view->model() && view->model()->rowCount() > 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_ui_child empty|first|home SPAWN_NS [IDLE_S]\n");
        return 2;
    }
    const QByteArray mode = argv[1];
    const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 60;
    QApplication app(argc, argv);

    // Every phase is bounded: the first paint here, the idle phase in measureIdle.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &app, [] {
        std::printf("TIMEOUT first paint\n");
        std::fflush(stdout);
        QCoreApplication::exit(3);
    });
    deadline.start(mode == "home" ? 180000 : 60000);

    if (mode == "empty") {
        QWidget window;
        PaintWatch watch([&window](QWidget *w) { return w == &window; });
        watch.onPainted = [idleSeconds, argc, &deadline] {
            deadline.stop();
            if (argc > 3)
                measureIdle(idleSeconds);
            else
                QCoreApplication::quit();
        };
        app.installEventFilter(&watch);
        window.resize(1280, 800);
        window.show();
        return app.exec();
    }

    wexa::host::HostWindow window;
    PaintWatch watch(mode == "home" ? std::function<bool(QWidget *)>(inHostList)
                                    : [&window](QWidget *w) { return w->window() == &window; });
    watch.onPainted = [mode, idleSeconds, &deadline] {
        deadline.stop();
        if (mode == "home")
            measureIdle(idleSeconds);
        else
            QCoreApplication::quit();
    };
    app.installEventFilter(&watch);
    if (!window.create(wexa::host::appLibraryPath(QStringLiteral(WEXA_HOST_DIR)),
                       QList<QByteArray>()))
        return 1;
    return app.exec();
}
