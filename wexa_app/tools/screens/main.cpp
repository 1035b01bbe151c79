// wexa-screens: renders every registered screen offscreen against a demo-seeded wexa-server.
//
//   wexa-screens [--out DIR] [--only TEXT] [--scale 1.5]
//
// Pictures go to DIR (default: build/screens beside this program's build tree); --only keeps
// the shots whose name contains TEXT; --scale renders the sample below at that device pixel
// ratio, wide only, as "<name>-wide@<scale>x.png", so that icons and text can be judged sharp.
#include "run_task.h"
#include "screen_env.h"
#include "server_process.h"
#include "shot.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace wexa::screens;

namespace
{

struct Target {
    QString suffix;
    QSize size;
};

// Screens full of icons, for the scaled pictures.
const QStringList kScaledSample = {
    QStringLiteral("HomeShell"),          QStringLiteral("HomeShell-me"),
    QStringLiteral("ChatPage-menu"),      QStringLiteral("ConversationPage-direct"),
    QStringLiteral("ChatInfoPage-owner"), QStringLiteral("CallPage-active-video"),
    QStringLiteral("DiscoverPage"),       QStringLiteral("MomentsPage"),
    QStringLiteral("ExpressPage"),        QStringLiteral("GamesPage-playing"),
};

QCoro::Task<void> settle(int ms)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

// Renders one shot at one size; false with a line on stderr when it failed.
QCoro::Task<bool> render(const Shot &shot, ScreenEnv &env, const Target &target, QDir out)
{
    const QString file = out.filePath(shot.name + target.suffix + QStringLiteral(".png"));
    std::unique_ptr<QWidget> widget;
    try {
        widget.reset(co_await shot.make(env));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file), e.what());
        co_return false;
    }
    if (target.size.isValid())
        widget->resize(target.size);
    else
        widget->adjustSize();
    widget->show();
    QElapsedTimer waited;
    waited.start();
    while (shot.ready && !shot.ready(widget.get()) && waited.elapsed() < 15000)
        co_await settle(20);
    if (shot.ready && !shot.ready(widget.get())) {
        std::fprintf(stderr, "%s: the screen never became ready\n", qPrintable(file));
        co_return false;
    }
    if (shot.act)
        shot.act(widget.get());
    // Layouts, watch deliveries and fade-ins finish.
    co_await settle(400);
    if (!widget->grab().save(file)) {
        std::fprintf(stderr, "%s: cannot write the picture\n", qPrintable(file));
        co_return false;
    }
    std::printf("%s\n", qPrintable(file));
    co_return true;
}

QCoro::Task<int> renderAll(ScreenEnv &env, QDir out, QString only, QString scale)
{
    int failures = 0;
    for (const Shot &shot : allShots()) {
        if (!only.isEmpty() && !shot.name.contains(only))
            continue;
        if (!scale.isEmpty() && !kScaledSample.contains(shot.name))
            continue;
        std::vector<Target> targets;
        if (!scale.isEmpty())
            targets.push_back({QStringLiteral("-wide@%1x").arg(scale), QSize(1280, 800)});
        else if (shot.sizes == Sizes::own)
            targets.push_back({QString(), QSize()});
        else if (shot.sizes == Sizes::wide)
            targets.push_back({QStringLiteral("-wide"), QSize(1280, 800)});
        else
            targets = {{QStringLiteral("-wide"), QSize(1280, 800)},
                       {QStringLiteral("-narrow"), QSize(800, 800)}};
        for (const Target &target : targets) {
            if (!co_await render(shot, env, target, out))
                ++failures;
        }
    }
    co_return failures;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The scale is the whole program's: read before the application starts.
    QString scale;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--scale") == 0)
            scale = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (!scale.isEmpty())
        qputenv("QT_SCALE_FACTOR", scale.toLocal8Bit());
    QApplication app(argc, argv);
    // The pointer rests outside every picture, so that nothing shows a hover it never had.
    QCursor::setPos(-10000, -10000);
    QString outDir = QStringLiteral(WEXA_SCREENS_DEFAULT_OUT);
    QString only;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--out" && i + 1 < args.size()) {
            outDir = args[++i];
        } else if (args[i] == u"--only" && i + 1 < args.size()) {
            only = args[++i];
        } else if (args[i] == u"--scale" && i + 1 < args.size()) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: wexa-screens [--out DIR] [--only TEXT] [--scale 1.5]\n");
            return 2;
        }
    }

    // The same look as the app: its style, palette, style sheet and CJK font.
    wexa::theme::install();

    // Stores of the run live in a temporary data directory, not the user's.
    QTemporaryDir data;
    qputenv("WEXA_DATA_DIR", QFile::encodeName(data.path()));

    wexa::testing::ServerProcess server({QStringLiteral("--demo")});
    if (!server.isRunning()) {
        std::fprintf(stderr, "wexa-server did not start:\n%s\n", qPrintable(server.output()));
        return 1;
    }
    QFile signInFile(QDir(server.dataDir()).filePath(QStringLiteral("demo-sign-in.json")));
    if (!signInFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no demo sign-in from wexa-server:\n%s\n",
                     qPrintable(server.output()));
        return 1;
    }
    const QJsonObject signIn = QJsonDocument::fromJson(signInFile.readAll()).object();
    ScreenEnv env(server.baseUrl(), signIn.value(QStringLiteral("phone")).toString(),
                  signIn.value(QStringLiteral("password")).toString());

    QDir out(outDir);
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
        return 1;
    }
    int failures = 0;
    try {
        failures = wexa::testing::runTask(renderAll(env, out, only, scale), 600000);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "wexa-screens: %s\n", e.what());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
