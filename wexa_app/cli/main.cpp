// wexa-cli: a headless client over the same ChatService as the app.
#include "cli_app.h"
#include "cli_args.h"
#include "cli_output.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace
{

std::atomic<bool> g_stop{false};

extern "C" void onStopSignal(int)
{
    g_stop = true;
}

QCoro::Task<void> runAndExit(wexa::cli::CliApp &cli)
{
    const int code = co_await cli.run();
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wexa-cli"));
    // Diagnostic lines of the libraries stay out of a script's output unless asked for.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nwexa.*.info=false"));

    wexa::cli::CliArgs args;
    try {
        args = wexa::cli::parseArgs(app.arguments().mid(1));
    } catch (const wexa::cli::UsageError &e) {
        const bool json = app.arguments().contains(QStringLiteral("--json"));
        wexa::cli::Output(json).error(QString::fromUtf8(e.what()));
        std::fputs(wexa::cli::usageText().toUtf8().constData(), stderr);
        return 2;
    }
    if (args.help) {
        std::fputs(wexa::cli::usageText().toUtf8().constData(), stdout);
        return 0;
    }

    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    wexa::cli::CliApp cli(args);
    // Signals only raise a flag; the event loop turns it into an orderly stop.
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &cli, [&cli] {
        if (g_stop.exchange(false))
            cli.requestStop();
    });
    stopPoll.start(100);
    QTimer::singleShot(0, &cli, [&cli] { runAndExit(cli); });
    return app.exec();
}
